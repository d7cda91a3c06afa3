// Stand-in for NSControl and the simple controls the program uses: text
// fields (labels), the on/off switch and push buttons. Operating a control
// the way a user would (performClick) sends its action to its target.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/color_font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/object.h"
#include "platform/appkit/view.h"

namespace platform {

class Control : public View {
 public:
  std::string className() const override { return "NSControl"; }
  std::shared_ptr<Object> target() const { return targetAction_.target.lock(); }
  void setTarget(std::weak_ptr<Object> target) { targetAction_.setTarget(std::move(target)); }
  const std::string& action() const { return targetAction_.action; }
  void setAction(std::string action) { targetAction_.action = std::move(action); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  const TargetAction& targetAction() const { return targetAction_; }

 protected:
  // sendAction:to: with this control as the sender.
  bool sendAction() { return targetAction_.send(shared_from_this()); }

 private:
  TargetAction targetAction_;
  bool enabled_ = true;
};

enum class LineBreakMode {
  ByWordWrapping = 0,
  ByCharWrapping = 1,
  ByClipping = 2,
  ByTruncatingHead = 3,
  ByTruncatingTail = 4,
  ByTruncatingMiddle = 5,
};
inline constexpr LineBreakMode NSLineBreakByWordWrapping = LineBreakMode::ByWordWrapping;
inline constexpr LineBreakMode NSLineBreakByTruncatingTail = LineBreakMode::ByTruncatingTail;
const char* lineBreakModeName(LineBreakMode mode);

// NSTextField. The program only makes labels: not editable, not selectable,
// no border, no background.
class TextField : public Control {
 public:
  enum class Kind { Field, Label, WrappingLabel };

  // labelWithString: a one-line label.
  static std::shared_ptr<TextField> labelWithString(std::string text);
  // wrappingLabelWithString: a label that wraps onto several lines.
  static std::shared_ptr<TextField> wrappingLabelWithString(std::string text);

  std::string className() const override { return "NSTextField"; }
  Kind kind() const { return kind_; }
  const std::string& stringValue() const { return text_; }
  void setStringValue(std::string text) { text_ = std::move(text); }
  // Effective values; textColorIfSet/fontIfSet say whether the program set them.
  Color textColor() const { return color_.value_or(Color::labelColor()); }
  void setTextColor(Color color) { color_ = std::move(color); }
  const std::optional<Color>& textColorIfSet() const { return color_; }
  Font font() const { return font_.value_or(Font::systemFontOfSize(Font::kSystemFontSize)); }
  void setFont(Font font) { font_ = font; }
  const std::optional<Font>& fontIfSet() const { return font_; }
  LineBreakMode lineBreakMode() const;
  void setLineBreakMode(LineBreakMode mode) { lineBreakMode_ = mode; }
  const std::optional<LineBreakMode>& lineBreakModeIfSet() const { return lineBreakMode_; }

  explicit TextField(Kind kind = Kind::Field, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

 private:
  Kind kind_;
  std::string text_;
  std::optional<Color> color_;
  std::optional<Font> font_;
  std::optional<LineBreakMode> lineBreakMode_;
};
using TextFieldPtr = std::shared_ptr<TextField>;

using ControlStateValue = long;
inline constexpr ControlStateValue NSControlStateValueOff = 0;
inline constexpr ControlStateValue NSControlStateValueOn = 1;

// NSSwitch: on (1) or off (0).
class Switch : public Control {
 public:
  std::string className() const override { return "NSSwitch"; }
  ControlStateValue state() const { return state_; }
  void setState(ControlStateValue state) { state_ = state; }
  // The user flips the switch: the state toggles, then the action is sent.
  // Nothing happens while disabled. True when the target handled the action.
  bool performClick();

 private:
  ControlStateValue state_ = NSControlStateValueOff;
};
using SwitchPtr = std::shared_ptr<Switch>;

// NSButton, a push button with a title or an image.
class Button : public Control {
 public:
  // buttonWithTitle:target:action:
  static std::shared_ptr<Button> buttonWithTitle(std::string title, std::weak_ptr<Object> target,
                                                 std::string action);
  // buttonWithImage:target:action:
  static std::shared_ptr<Button> buttonWithImage(std::shared_ptr<Image> image, std::weak_ptr<Object> target,
                                                 std::string action);

  std::string className() const override { return "NSButton"; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }
  bool isBordered() const { return bordered_; }
  void setBordered(bool bordered) { bordered_ = bordered; }
  // The key that clicks the button while its window is key (NSButton
  // keyEquivalent); empty for none.
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  // The user clicks: sends the action when enabled. True when the target
  // handled it.
  bool performClick();

 private:
  std::string title_;
  std::shared_ptr<Image> image_;
  bool bordered_ = true;
  std::string keyEquivalent_;
};

// The Delete key's character in key equivalents (NSDeleteCharacter).
inline constexpr const char* NSDeleteCharacter = "\x7f";
using ButtonPtr = std::shared_ptr<Button>;

}  // namespace platform
