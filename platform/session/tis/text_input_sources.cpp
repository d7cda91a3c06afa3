// Text Input Sources over fcitx5: installed = the input methods fcitx5 has,
// enabled = those of the current group in group order, identifier = the
// unique name, localized name = the display name; `keyboard-*` are keyboard
// layouts, the rest input methods. The current source is the method of the
// input context that has the focus, and there is none when no context has
// it (the front window has no input context): fcitx5 would otherwise report,
// and select in, the context that had the focus last, another program's.
// The catalogue and the group come from the controller's model; the current
// source and the selection ask fcitx5, within the controller's wait bound.
#include "platform/tis/text_input_sources.h"

#include <algorithm>

#include "platform/tis/input_source_record.h"
#include "platform/session/tis/fcitx_controller.h"
#include "platform/session/tis/selection_reach.h"
#include "platform/tis/service_status.h"
#include "platform/tis/source_properties.h"

namespace platform {

namespace {

namespace fcitx = session::fcitx;

constexpr OSStatus kParamErr = -50;
// fcitx5 did not take the selection: not running, not answering, refusing,
// or no input context to select in. TISServiceUnavailable says which.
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

std::string errorName(const fcitx::Failure& failure) {
  if (failure.errorName.empty()) return failure.message;
  if (failure.message.empty()) return failure.errorName;
  return failure.errorName + "：" + failure.message;
}

Error notRunning() {
  return Error{"TIS", kFrameworkUnreachable,
               "输入法框架 fcitx5 没有运行（会话总线上没有 org.fcitx.Fcitx5）。请先启动 fcitx5（例如运行 fcitx5 "
               "-d），再重试。"};
}

}  // namespace

std::optional<std::vector<TISInputSourceRef>> TISCreateInputSourceList(const CFDictionary* properties,
                                                                       bool includeAllInstalled) {
  auto& controller = fcitx::Controller::shared();
  std::vector<TISInputSourceRef> matching;
  auto add = [&](const TISInputSourceRef& source) {
    if (sourceMatches(source, properties)) matching.push_back(source);
  };
  auto enabled = controller.enabledMethods();
  if (!enabled.value) return matching;
  if (!includeAllInstalled) {
    for (const auto& [id, name] : *enabled.value) add(record(id, name, true));
    return matching;
  }
  auto available = controller.availableMethods();
  if (!available.value) return matching;
  for (const auto& method : *available.value) {
    const bool isEnabled = std::any_of(enabled.value->begin(), enabled.value->end(),
                                       [&](const auto& entry) { return entry.first == method.uniqueName; });
    add(record(method.uniqueName, method.name, isEnabled));
  }
  return matching;
}

TISInputSourceRef TISCopyCurrentKeyboardInputSource() {
  auto& controller = fcitx::Controller::shared();
  auto focus = controller.focus();
  if (!focus.value || focus.value->method.empty()) return nullptr;
  // Another program's context has the focus (its focus-out, or the front
  // one's focus-in, not yet through to fcitx5): the front program has no
  // current source to report.
  if (!focus.value->front) return nullptr;
  // Names and the enabled flag from the model, without another wait.
  return record(focus.value->method, controller.nameOf(focus.value->method), true);
}

OSStatus TISSelectInputSource(const TISInputSourceRef& source) {
  if (!source || !source->id) return kParamErr;
  auto& controller = fcitx::Controller::shared();
  auto enabled = controller.enabledMethods();
  if (!enabled.value) return kFrameworkUnreachable;
  const bool isEnabled = std::any_of(enabled.value->begin(), enabled.value->end(),
                                     [&](const auto& entry) { return entry.first == *source->id; });
  if (!isEnabled) return kParamErr;
  return controller.select(*source->id) ? kFrameworkUnreachable : 0;
}

bool TISSelectionPending() { return fcitx::Controller::shared().selectionPending(); }

// fcitx5's SetCurrentIM of the method the context already has returns at
// once and keeps its unfinished text (seen on the rig with pinyin's preedit).
bool TISSelectingCurrentSourceChangesNothing() { return true; }

namespace {
bool selectionReachesTheFocusedClient = false;
}

// On Wayland fcitx5 types the next key with the method SetCurrentIM gave the
// focused context (input-method-v2 for text-input-v3 clients, its D-Bus
// frontend for GTK and Qt): seen on sway with foot and zenity, no focus
// change in between. There the refresh's sync window would only take the
// user's keys, which no client may hold or replay for another.
bool TISSelectionReachesTheFocusedClient() { return selectionReachesTheFocusedClient; }

namespace session {
void setSelectionReachesTheFocusedClient(bool reaches) { selectionReachesTheFocusedClient = reaches; }
}  // namespace session

std::optional<Error> TISServiceUnavailable() {
  const auto& failure = fcitx::Controller::shared().lastFailure();
  if (!failure) return std::nullopt;
  using Kind = fcitx::Failure::Kind;
  switch (failure->kind) {
    case Kind::NotRunning:
      return notRunning();
    case Kind::NoAnswer:
      return Error{"TIS", kFrameworkUnreachable,
                   "输入法框架 fcitx5 没有应答（" + errorName(*failure) +
                       "）。请确认 fcitx5 仍在运行且没有卡住，再重试。"};
    case Kind::Refused:
      return Error{"TIS", kFrameworkUnreachable, "输入法框架 fcitx5 拒绝了请求（" + errorName(*failure) + "）。"};
    case Kind::NoInputContext:
      return Error{"TIS", kFrameworkUnreachable,
                   "前台窗口没有 fcitx5 输入上下文：这个程序没有接入输入法框架，无法在其中切换输入法。"
                   "在 fcitx5 之前启动的程序，重新启动后才能接入。"};
    case Kind::BusGone:
      return Error{"TIS", kFrameworkUnreachable,
                   "会话总线已断开（" + errorName(*failure) + "），无法再联系输入法框架 fcitx5。请重新启动 Velquin。"};
  }
  return std::nullopt;
}

// The methods of a group are chosen in fcitx5's own configuration tool.
std::string TISEnableSourceAdvice() { return "请先在 fcitx5 配置（fcitx5-configtool）中把它加入当前输入法分组。"; }

std::string TISCurrentSourceLabel() { return "fcitx5 报告的当前输入法："; }

std::optional<Error> TISServiceMissing() {
  if (fcitx::Controller::shared().knownAbsent()) return notRunning();
  return std::nullopt;
}

// fcitx5's group read again, or fcitx5 come or gone: told from the loop.
void TISAddEnabledSourcesObserver(std::function<void()> observer) {
  fcitx::Controller::shared().addModelObserver(std::move(observer));
}

}  // namespace platform
