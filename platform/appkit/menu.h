// Stand-in for NSMenu and NSMenuItem. An item without an action is shown
// disabled (greyed out), as AppKit's automatic enabling shows it. Operating
// a menu the way a user would (performActionForItemAtIndex) sends the item's
// action to its target.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/object.h"

namespace platform {

inline constexpr std::uint64_t NSEventModifierFlagShift = 1ULL << 17;
inline constexpr std::uint64_t NSEventModifierFlagControl = 1ULL << 18;
inline constexpr std::uint64_t NSEventModifierFlagOption = 1ULL << 19;
inline constexpr std::uint64_t NSEventModifierFlagCommand = 1ULL << 20;

class Menu;

class MenuItem : public Object {
 public:
  // initWithTitle:action:keyEquivalent: (an empty action means none).
  static std::shared_ptr<MenuItem> initWithTitle(std::string title, std::string action, std::string keyEquivalent);
  static std::shared_ptr<MenuItem> separatorItem();

  std::string className() const override { return "NSMenuItem"; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::string& action() const { return targetAction_.action; }
  void setAction(std::string action) { targetAction_.action = std::move(action); }
  std::shared_ptr<Object> target() const { return targetAction_.target.lock(); }
  void setTarget(std::weak_ptr<Object> target) { targetAction_.setTarget(std::move(target)); }
  const TargetAction& targetAction() const { return targetAction_; }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  // Command unless set otherwise, as in AppKit.
  std::uint64_t keyEquivalentModifierMask() const { return modifiers_; }
  void setKeyEquivalentModifierMask(std::uint64_t mask) { modifiers_ = mask; }
  bool isSeparatorItem() const { return separator_; }
  // Shown enabled only with an action.
  bool isEnabled() const { return !separator_ && !targetAction_.action.empty(); }
  // The pop-up buttons' items carry identifier strings.
  const std::optional<std::string>& representedObject() const { return representedObject_; }
  void setRepresentedObject(std::optional<std::string> object) { representedObject_ = std::move(object); }
  std::shared_ptr<Menu> menu() const { return menu_.lock(); }

  // The user chooses the item: sends the action when enabled, with the item
  // as sender. True when the target handled it.
  bool performAction();

  // Use the factories above.
  MenuItem(std::string title, std::string action, std::string keyEquivalent, bool separator);
  void setMenu(std::weak_ptr<Menu> menu) { menu_ = std::move(menu); }

 private:
  std::string title_;
  TargetAction targetAction_;
  std::string keyEquivalent_;
  std::uint64_t modifiers_ = NSEventModifierFlagCommand;
  bool separator_;
  std::optional<std::string> representedObject_;
  std::weak_ptr<Menu> menu_;
};
using MenuItemPtr = std::shared_ptr<MenuItem>;

// Plain construction: std::make_shared<Menu>() or std::make_shared<Menu>(title).
class Menu : public Object {
 public:
  explicit Menu(std::string title = {}) : title_(std::move(title)) {}

  std::string className() const override { return "NSMenu"; }
  const std::string& title() const { return title_; }

  // addItemWithTitle:action:keyEquivalent: (an empty action means none).
  std::shared_ptr<MenuItem> addItemWithTitle(std::string title, std::string action, std::string keyEquivalent);
  void addItem(const std::shared_ptr<MenuItem>& item);
  void insertItemAtIndex(const std::shared_ptr<MenuItem>& item, long index);
  void removeItemAtIndex(long index);
  void removeAllItems();
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  long numberOfItems() const { return static_cast<long>(items_.size()); }
  // nullptr when out of range.
  std::shared_ptr<MenuItem> itemAtIndex(long index) const;
  // -1 when no item has that title.
  long indexOfItemWithTitle(const std::string& title) const;

  // performActionForItemAtIndex: the user picks item `index`. False when out
  // of range, disabled, or the target did not handle it.
  bool performActionForItemAtIndex(long index);

 private:
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
};
using MenuPtr = std::shared_ptr<Menu>;

}  // namespace platform
