#include "platform/tis/text_input_sources.h"

#include <string_view>

#include "platform/desktop/desktop.h"

namespace platform {

std::optional<CFPropertyValue> TISGetInputSourceProperty(const TISInputSourceRef& source, const std::string& key) {
  if (!source) return std::nullopt;
  auto text = [](const std::optional<std::string>& value) -> std::optional<CFPropertyValue> {
    if (!value) return std::nullopt;
    return CFPropertyValue(*value);
  };
  if (key == kTISPropertyInputSourceID) return text(source->id);
  if (key == kTISPropertyLocalizedName) return text(source->localizedName);
  if (key == kTISPropertyInputSourceCategory) return CFPropertyValue(source->category);
  if (key == kTISPropertyInputSourceType) return CFPropertyValue(source->type);
  if (key == kTISPropertyInputSourceIsSelectCapable) return CFPropertyValue(source->selectCapable);
  if (key == kTISPropertyInputSourceIsEnabled) return CFPropertyValue(source->enabled);
  return std::nullopt;
}

std::optional<std::vector<TISInputSourceRef>> TISCreateInputSourceList(const CFDictionary* properties,
                                                                       bool includeAllInstalled) {
  std::vector<TISInputSourceRef> matching;
  for (const auto& source : Desktop::shared().inputSources()) {
    if (!includeAllInstalled && !source->enabled) continue;
    bool matches = true;
    if (properties)
      for (const auto& [key, wanted] : *properties) {
        // A key the source does not have never matches, as on the system.
        auto value = TISGetInputSourceProperty(source, key);
        matches = matches && value && *value == wanted;
      }
    if (matches) matching.push_back(source);
  }
  return matching;
}

TISInputSourceRef TISCopyCurrentKeyboardInputSource() { return Desktop::shared().currentInputSource(); }

OSStatus TISSelectInputSource(const TISInputSourceRef& source) { return Desktop::shared().selectInputSource(source); }

}  // namespace platform
