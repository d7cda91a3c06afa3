// Text Input Sources over fcitx5: installed = the input methods fcitx5 has,
// enabled = those of the current group in group order, identifier = the
// unique name, localized name = the display name; `keyboard-*` are keyboard
// layouts, the rest input methods. The current source is the method of the
// focused input context, so what is verified is what the application in
// front types with. A handle is a fresh record of each call.
#include "platform/tis/text_input_sources.h"

#include <algorithm>

#include "platform/desktop/desktop.h"
#include "platform/session/tis/fcitx_controller.h"
#include "platform/tis/source_properties.h"

namespace platform {

namespace {

namespace fcitx = session::fcitx;

constexpr OSStatus kParamErr = -50;
// fcitx5 did not answer the selection (not running, or not on this bus).
constexpr OSStatus kFrameworkUnreachable = -1;

TISInputSourceRef record(const std::string& id, const std::optional<std::string>& name, bool enabled) {
  auto source = std::make_shared<InputSourceRecord>();
  source->id = id;
  source->localizedName = name;
  source->category = kTISCategoryKeyboardInputSource;
  source->type = id.starts_with("keyboard-") ? kTISTypeKeyboardLayout : kTISTypeKeyboardInputMethodWithoutModes;
  source->selectCapable = true;
  source->enabled = enabled;
  return source;
}

std::optional<std::string> nameOf(const std::vector<fcitx::InputMethod>& available, const std::string& id) {
  auto found = std::find_if(available.begin(), available.end(),
                            [&](const fcitx::InputMethod& method) { return method.uniqueName == id; });
  if (found == available.end()) return std::nullopt;
  return found->name;
}

bool isEnabled(const std::string& id) {
  auto group = fcitx::currentGroupInputMethods();
  return group && std::find(group->begin(), group->end(), id) != group->end();
}

}  // namespace

std::optional<std::vector<TISInputSourceRef>> TISCreateInputSourceList(const CFDictionary* properties,
                                                                       bool includeAllInstalled) {
  std::vector<TISInputSourceRef> matching;
  const auto available = fcitx::availableInputMethods().value_or(std::vector<fcitx::InputMethod>{});
  const auto group = fcitx::currentGroupInputMethods().value_or(std::vector<std::string>{});
  auto enabled = [&](const std::string& id) { return std::find(group.begin(), group.end(), id) != group.end(); };
  auto add = [&](const TISInputSourceRef& source) {
    if (sourceMatches(source, properties)) matching.push_back(source);
  };
  if (includeAllInstalled) {
    for (const auto& method : available) add(record(method.uniqueName, method.name, enabled(method.uniqueName)));
  } else {
    for (const auto& id : group) add(record(id, nameOf(available, id), true));
  }
  return matching;
}

TISInputSourceRef TISCopyCurrentKeyboardInputSource() {
  auto current = fcitx::currentInputMethod();
  if (!current || current->empty()) return nullptr;  // no focused input context, or no fcitx5
  auto available = fcitx::availableInputMethods().value_or(std::vector<fcitx::InputMethod>{});
  return record(*current, nameOf(available, *current), isEnabled(*current));
}

OSStatus TISSelectInputSource(const TISInputSourceRef& source) {
  if (!source || !source->id || !isEnabled(*source->id)) return kParamErr;
  return fcitx::setCurrentInputMethod(*source->id) ? 0 : kFrameworkUnreachable;
}

std::optional<Error> TISServiceUnavailable() {
  if (fcitx::isOnTheBus()) return std::nullopt;
  return Error{"TIS", kFrameworkUnreachable,
               "输入法框架 fcitx5 没有运行（会话总线上没有 org.fcitx.Fcitx5）。请先启动 fcitx5（例如运行 fcitx5 -d），再重试。"};
}

}  // namespace platform
