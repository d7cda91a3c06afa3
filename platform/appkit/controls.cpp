/*
 * Builds labels and buttons and acts out user clicks. A click on a disabled control returns false
 * with nothing changed; otherwise it goes through Control::sendAction(), whose result becomes the
 * click's result.
 */
#include "platform/appkit/controls.h"

namespace platform {

const char* lineBreakModeName(LineBreakMode mode) {
  switch (mode) {
    case LineBreakMode::ByWordWrapping: return "wordWrapping";
    case LineBreakMode::ByCharWrapping: return "charWrapping";
    case LineBreakMode::ByClipping: return "clipping";
    case LineBreakMode::ByTruncatingHead: return "truncatingHead";
    case LineBreakMode::ByTruncatingTail: return "truncatingTail";
    case LineBreakMode::ByTruncatingMiddle: return "truncatingMiddle";
  }
  // Reached only by a value outside the enumeration, such as a cast 9.
  return "?";
}

std::shared_ptr<TextField> TextField::labelWithString(std::string text) {
  return std::make_shared<TextField>(Kind::Label, std::move(text));
}

std::shared_ptr<TextField> TextField::wrappingLabelWithString(std::string text) {
  return std::make_shared<TextField>(Kind::WrappingLabel, std::move(text));
}

LineBreakMode TextField::lineBreakMode() const {
  if (lineBreakMode_) return *lineBreakMode_;
  // A one-line label clips; a wrapping label wraps at words.
  return kind_ == Kind::WrappingLabel ? LineBreakMode::ByWordWrapping : LineBreakMode::ByClipping;
}

bool Switch::performClick() {
  if (!isEnabled()) return false;
  // Toggled before sending, so an action that reads state() sees the new value. The change stays
  // even when sending returns false. Any state but 1 turns on: 0 gives 1, 1 gives 0.
  state_ = state_ == NSControlStateValueOn ? NSControlStateValueOff : NSControlStateValueOn;
  return sendAction();
}

std::shared_ptr<Button> Button::buttonWithTitle(std::string title, std::weak_ptr<Object> target,
                                                std::string action) {
  // Must be owned by a shared_ptr, because sendAction() passes the button as sender through
  // shared_from_this().
  auto button = std::make_shared<Button>();
  button->setTitle(std::move(title));
  button->setTarget(std::move(target));
  button->setAction(std::move(action));
  return button;
}

std::shared_ptr<Button> Button::buttonWithImage(std::shared_ptr<Image> image, std::weak_ptr<Object> target,
                                                std::string action) {
  auto button = std::make_shared<Button>();
  button->setImage(std::move(image));
  button->setTarget(std::move(target));
  button->setAction(std::move(action));
  return button;
}

bool Button::performClick() {
  if (!isEnabled()) return false;
  return sendAction();
}

}  // namespace platform
