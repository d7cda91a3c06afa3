/*
 * Keeps an ordered list of items and runs their actions. Every insertion goes through
 * insertItemAtIndex and every removal clears the item's link to its menu, so list and links stay
 * in step. Out-of-range indexes are ignored or give null, false or -1.
 */
#include "platform/appkit/menu.h"

namespace platform {

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent, bool separator)
    : title_(std::move(title)), targetAction_{{}, std::move(action)}, keyEquivalent_(std::move(keyEquivalent)),
      separator_(separator) {}

std::shared_ptr<MenuItem> MenuItem::initWithTitle(std::string title, std::string action,
                                                  std::string keyEquivalent) {
  return std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent), false);
}

std::shared_ptr<MenuItem> MenuItem::separatorItem() { return std::make_shared<MenuItem>("", "", "", true); }

// A disabled item sends nothing. Otherwise the item itself is passed as the sender, so it must be
// owned by a shared_ptr.
bool MenuItem::performAction() {
  if (!isEnabled()) return false;
  return targetAction_.send(shared_from_this());
}

std::shared_ptr<MenuItem> Menu::addItemWithTitle(std::string title, std::string action,
                                                 std::string keyEquivalent) {
  auto item = MenuItem::initWithTitle(std::move(title), std::move(action), std::move(keyEquivalent));
  addItem(item);
  return item;
}

void Menu::addItem(const std::shared_ptr<MenuItem>& item) { insertItemAtIndex(item, numberOfItems()); }

// An index equal to the item count appends: with three items, 0 to 3 are valid.
void Menu::insertItemAtIndex(const std::shared_ptr<MenuItem>& item, long index) {
  if (!item || index < 0 || index > numberOfItems()) return;
  items_.insert(items_.begin() + index, item);
  item->setMenu(std::static_pointer_cast<Menu>(shared_from_this()));
}

void Menu::removeItemAtIndex(long index) {
  if (index < 0 || index >= numberOfItems()) return;
  // The link is cleared before the erase, after which this index would refer to the next item.
  items_[static_cast<std::size_t>(index)]->setMenu({});
  items_.erase(items_.begin() + index);
}

void Menu::removeAllItems() {
  for (auto& item : items_) item->setMenu({});
  items_.clear();
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(long index) const {
  if (index < 0 || index >= numberOfItems()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

// Returns the first match. Separators have an empty title and are skipped, so searching for ""
// does not find them.
long Menu::indexOfItemWithTitle(const std::string& title) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (!items_[i]->isSeparatorItem() && items_[i]->title() == title) return static_cast<long>(i);
  return -1;
}

bool Menu::performActionForItemAtIndex(long index) {
  auto item = itemAtIndex(index);
  return item && item->performAction();
}

}  // namespace platform
