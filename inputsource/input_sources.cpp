#include "inputsource/input_sources.h"

#include <algorithm>

#include "platform/foundation/text.h"
#include "platform/tis/service_status.h"

namespace velquin::InputSources {

namespace {

platform::Error notEnabled(const std::string& id) {
  return {"Velquin", 1, "输入法未启用：" + id + "。" + platform::TISEnableSourceAdvice()};
}

platform::Error refused(platform::OSStatus status) {
  return {"TIS", status, "系统拒绝切换输入法（" + std::to_string(status) + "）。"};
}

}  // namespace

std::string stringProperty(const platform::TISInputSourceRef& source, const std::string& key) {
  auto value = platform::TISGetInputSourceProperty(source, key);
  if (!value) return {};
  if (const auto* text = std::get_if<std::string>(&*value)) return *text;
  return {};
}

std::vector<Source> enabledSources() {
  // Keyboard sources (layouts and input methods) the user enabled and that can
  // be selected directly: no palettes, no input-method parents of their modes.
  const platform::CFDictionary filter{
      {platform::kTISPropertyInputSourceIsSelectCapable, platform::CFPropertyValue(true)},
      {platform::kTISPropertyInputSourceCategory,
       platform::CFPropertyValue(std::string(platform::kTISCategoryKeyboardInputSource))},
  };
  auto handles = platform::TISCreateInputSourceList(&filter, /*includeAllInstalled=*/false);
  std::vector<Source> sources;
  if (!handles) return sources;  // no list from the system: nothing is enabled
  for (const auto& handle : *handles)
    sources.push_back({handle, stringProperty(handle, platform::kTISPropertyInputSourceID),
                       stringProperty(handle, platform::kTISPropertyLocalizedName)});
  return sources;
}

std::string currentSourceID() {
  // No current source from the system reads as an empty id.
  return stringProperty(platform::TISCopyCurrentKeyboardInputSource(), platform::kTISPropertyInputSourceID);
}

platform::Result<void> select(const std::string& id) {
  // Where the read is a round trip and the selection of the current source
  // changes nothing (fcitx5), the read is left out: one call fewer per switch.
  if (!platform::TISSelectingCurrentSourceChangesNothing() && platform::textEquals(currentSourceID(), id)) return {};
  const auto sources = enabledSources();
  auto match = std::find_if(sources.begin(), sources.end(),
                            [&](const Source& source) { return platform::textEquals(source.id, id); });
  if (match == sources.end()) {
    // No source at all may mean the service did not answer: then that is the
    // fault to report, not a source the user has yet to enable.
    if (sources.empty())
      if (auto unavailable = platform::TISServiceUnavailable()) return std::unexpected(*unavailable);
    return std::unexpected(notEnabled(id));
  }
  if (const platform::OSStatus status = platform::TISSelectInputSource(match->ref); status != 0) {
    if (auto unavailable = platform::TISServiceUnavailable()) return std::unexpected(*unavailable);
    return std::unexpected(refused(status));
  }
  return {};
}

}  // namespace velquin::InputSources
