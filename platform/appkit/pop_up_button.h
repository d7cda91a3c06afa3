// Stand-in for NSPopUpButton (pop-up, not pull-down): a list of items with
// titles and represented objects, one of them selected.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/controls.h"
#include "platform/appkit/menu.h"

namespace platform {

class PopUpButton : public Control {
 public:
  PopUpButton() : menu_(std::make_shared<Menu>()) {}

  std::string className() const override { return "NSPopUpButton"; }

  const std::shared_ptr<Menu>& menu() const { return menu_; }
  const std::vector<std::shared_ptr<MenuItem>>& itemArray() const { return menu_->items(); }
  long numberOfItems() const { return menu_->numberOfItems(); }
  void removeAllItems();
  // As in AppKit, an existing item with the same title is removed first, and
  // the first item added to an empty pop-up becomes selected.
  void addItemWithTitle(std::string title);
  void addItemsWithTitles(const std::vector<std::string>& titles);
  std::shared_ptr<MenuItem> lastItem() const;
  // nullptr when out of range.
  std::shared_ptr<MenuItem> itemAtIndex(long index) const { return menu_->itemAtIndex(index); }

  // Out-of-range (including -1) selects nothing.
  void selectItemAtIndex(long index);
  // -1 when nothing is selected.
  long indexOfSelectedItem() const { return selected_; }
  std::shared_ptr<MenuItem> selectedItem() const { return itemAtIndex(selected_); }
  std::string titleOfSelectedItem() const;

  // The user picks item `index`: it becomes selected and the action is sent.
  // Nothing happens while disabled or out of range. True when the target
  // handled it.
  bool selectItemAndSendAction(long index);

 private:
  void removeItemAtIndex(long index);

  std::shared_ptr<Menu> menu_;
  long selected_ = -1;
};
using PopUpButtonPtr = std::shared_ptr<PopUpButton>;

}  // namespace platform
