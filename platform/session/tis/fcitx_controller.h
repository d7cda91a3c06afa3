// fcitx5's controller on the session bus (org.fcitx.Fcitx5, /controller,
// org.fcitx.Fcitx.Controller1), the calls Text Input Sources makes. Every
// call asks fcitx5 afresh; nothing when fcitx5 does not answer within a second.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::session::fcitx {

struct InputMethod {
  std::string uniqueName;  // e.g. "pinyin", "keyboard-us"
  std::string name;        // its display name
};

// AvailableInputMethods: every input method fcitx5 has, in its order.
std::optional<std::vector<InputMethod>> availableInputMethods();
// The input methods of the current group (CurrentInputMethodGroup,
// InputMethodGroupInfo), in group order.
std::optional<std::vector<std::string>> currentGroupInputMethods();
// CurrentInputMethod: the method of the focused input context ("" when no
// input context has the focus).
std::optional<std::string> currentInputMethod();
// SetCurrentIM: applies the method to the focused input context. False when
// fcitx5 did not take the call.
bool setCurrentInputMethod(const std::string& uniqueName);
// Whether the controller's name has an owner on the session bus: false when
// fcitx5 is not running, or runs without its D-Bus front end.
bool isOnTheBus();

}  // namespace platform::session::fcitx
