/*
 * Keeps the selected index in step with the item list held by the menu. Adding a title may first
 * remove its duplicate, which can move the selection.
 */
#include "platform/appkit/pop_up_button.h"

namespace platform {

void PopUpButton::removeAllItems() {
  menu_->removeAllItems();
  selected_ = -1;
}

void PopUpButton::removeItemAtIndex(long index) {
  menu_->removeItemAtIndex(index);
  // Losing the selected item falls back to item 0; a selection past the removed item shifts down,
  // so 3 becomes 2 when item 1 goes.
  if (selected_ == index) selected_ = numberOfItems() > 0 ? 0 : -1;
  else if (selected_ > index) --selected_;
}

void PopUpButton::addItemWithTitle(std::string title) {
  long existing = menu_->indexOfItemWithTitle(title);
  // Re-adding the selected title among others leaves the selection on item 0.
  if (existing >= 0) removeItemAtIndex(existing);
  menu_->addItem(MenuItem::initWithTitle(std::move(title), "", ""));
  if (selected_ < 0) selected_ = 0;
}

void PopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
  for (const auto& title : titles) addItemWithTitle(title);
}

std::shared_ptr<MenuItem> PopUpButton::lastItem() const { return itemAtIndex(numberOfItems() - 1); }

void PopUpButton::selectItemAtIndex(long index) {
  selected_ = index >= 0 && index < numberOfItems() ? index : -1;
}

std::string PopUpButton::titleOfSelectedItem() const {
  auto item = selectedItem();
  return item ? item->title() : std::string();
}

bool PopUpButton::selectItemAndSendAction(long index) {
  if (!isEnabled() || index < 0 || index >= numberOfItems()) return false;
  selected_ = index;
  return sendAction();
}

}  // namespace platform
