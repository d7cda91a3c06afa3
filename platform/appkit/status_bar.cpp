/*
 * Tracks the program's menu bar items through weak references, in creation order, so an item drops
 * out of the results once its last owner lets go. A new item gets its button, or none, from a flag
 * read at creation; changing the flag leaves existing items as they are.
 */
#include "platform/appkit/status_bar.h"

#include <algorithm>

namespace platform {

StatusItem::StatusItem(double length, bool withButton)
    : length_(length), button_(withButton ? std::make_shared<StatusBarButton>() : nullptr) {}

StatusBar& StatusBar::systemStatusBar() {
  static StatusBar bar;
  return bar;
}

std::shared_ptr<StatusItem> StatusBar::statusItemWithLength(double length) {
  std::erase_if(items_, [](const std::weak_ptr<StatusItem>& entry) { return entry.expired(); });
  auto item = std::make_shared<StatusItem>(length, buttonsAvailable_);
  items_.push_back(item);
  return item;
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
  // Entries whose item is already gone are dropped in the same pass.
  std::erase_if(items_, [&](const std::weak_ptr<StatusItem>& entry) {
    auto locked = entry.lock();
    return !locked || locked == item;
  });
}

std::vector<std::shared_ptr<StatusItem>> StatusBar::statusItems() const {
  std::vector<std::shared_ptr<StatusItem>> result;
  for (const auto& entry : items_)
    if (auto item = entry.lock()) result.push_back(item);
  return result;
}

void StatusBar::setButtonsAvailableForTesting(bool available) { systemStatusBar().buttonsAvailable_ = available; }

void StatusBar::resetForTesting() {
  items_.clear();
  buttonsAvailable_ = true;
  unavailableNotice_.reset();
}

}  // namespace platform
