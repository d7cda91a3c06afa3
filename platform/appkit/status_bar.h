// Stand-in for NSStatusBar, NSStatusItem and NSStatusBarButton: the program's
// items in the system menu bar.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/controls.h"
#include "platform/appkit/menu.h"

namespace platform {

inline constexpr double NSVariableStatusItemLength = -1;
inline constexpr double NSSquareStatusItemLength = -2;

class StatusBarButton : public Button {
 public:
  std::string className() const override { return "NSStatusBarButton"; }
};

class StatusItem : public Object {
 public:
  explicit StatusItem(double length, bool withButton);

  std::string className() const override { return "NSStatusItem"; }
  double length() const { return length_; }
  void setLength(double length) { length_ = length; }
  // May be absent, as AppKit allows.
  const std::shared_ptr<StatusBarButton>& button() const { return button_; }
  const std::shared_ptr<Menu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }

 private:
  double length_;
  std::shared_ptr<StatusBarButton> button_;
  std::shared_ptr<Menu> menu_;
};
using StatusItemPtr = std::shared_ptr<StatusItem>;

class StatusBar {
 public:
  static StatusBar& systemStatusBar();

  // statusItemWithLength: always returns an item; it stays in the menu bar
  // while the caller holds it.
  std::shared_ptr<StatusItem> statusItemWithLength(double length);
  void removeStatusItem(const std::shared_ptr<StatusItem>& item);
  // The items in the menu bar, in the order they were created.
  std::vector<std::shared_ptr<StatusItem>> statusItems() const;
  // A notice for the status line, posted when the desktop has nowhere to
  // show the items (and again each time that becomes so); taken once.
  void postUnavailableNotice(std::string notice) { unavailableNotice_ = std::move(notice); }
  std::optional<std::string> takeUnavailableNotice() { return std::exchange(unavailableNotice_, std::nullopt); }

  // Whether new items come with a button (AppKit documents that an item's
  // button may be absent).
  static void setButtonsAvailableForTesting(bool available);
  void resetForTesting();

 private:
  StatusBar() = default;
  std::vector<std::weak_ptr<StatusItem>> items_;
  bool buttonsAvailable_ = true;
  std::optional<std::string> unavailableNotice_;
};

}  // namespace platform
