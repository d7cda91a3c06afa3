/*
 * Checks how menu items, buttons, switches, pop-ups and status items change state and send
 * actions. An action goes out only when the control is enabled and its target is alive and accepts
 * the selector, and the Boolean result tells whether it was delivered. Most tests aim controls at
 * a recorder that accepts a fixed set of selectors and keeps each selector with its sender.
 * Selection and switch state change before the action is sent, so a receiver can read the new
 * value from the sender.
 */
#include <gtest/gtest.h>

#include "platform/appkit/controls.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/status_bar.h"
#include "tests/appkit/recorder.h"
#include "tests/support/fixtures.h"

namespace velquin::testing {
namespace {

using platform::Button;
using platform::Menu;
using platform::MenuItem;
using platform::PopUpButton;
using platform::Switch;

using ControlsTest = FreshDesktopTest;

TEST_F(ControlsTest, MenuItemsWithoutActionAreDisabledAndSendNothing) {
  auto target = std::make_shared<ActionRecorder>(std::set<std::string>{"toggleEnabled", "quit"});
  auto menu = std::make_shared<Menu>();
  // An empty action string is what disables the caption; no call to setEnabled is involved.
  auto caption = menu->addItemWithTitle("Velquin", "", "");
  menu->addItem(MenuItem::separatorItem());
  auto toggle = MenuItem::initWithTitle("Pause", "toggleEnabled", "");
  toggle->setTarget(target);
  menu->addItem(toggle);
  auto quit = MenuItem::initWithTitle("Quit", "quit", "q");
  quit->setTarget(target);
  menu->addItem(quit);

  EXPECT_FALSE(caption->isEnabled());
  EXPECT_FALSE(menu->itemAtIndex(1)->isEnabled());
  EXPECT_TRUE(toggle->isEnabled());
  // The item was given only the key "q", so Command is the default modifier.
  EXPECT_EQ(quit->keyEquivalentModifierMask(), platform::NSEventModifierFlagCommand);

  // The menu holds four items, indexes 0 to 3. The caption, the separator and the index just past
  // the end are all refused without reaching the target.
  EXPECT_FALSE(menu->performActionForItemAtIndex(0));
  EXPECT_FALSE(menu->performActionForItemAtIndex(1));
  EXPECT_FALSE(menu->performActionForItemAtIndex(4));
  EXPECT_TRUE(target->received.empty());

  // Quit is performed before the toggle that precedes it in the menu, so the record has to follow
  // the order of sending and not that of the items.
  EXPECT_TRUE(menu->performActionForItemAtIndex(3));
  EXPECT_TRUE(menu->performActionForItemAtIndex(2));
  ASSERT_EQ(target->received.size(), 2u);
  EXPECT_EQ(target->received[0].first, "quit");
  EXPECT_EQ(target->received[0].second, quit) << "the item is the sender";
  EXPECT_EQ(target->received[1].first, "toggleEnabled");
}

TEST_F(ControlsTest, ActionsReachOnlyALiveTargetThatResponds) {
  auto target = std::make_shared<ActionRecorder>(std::set<std::string>{"addApp"});
  auto add = Button::buttonWithTitle("Add", target, "addApp");
  // Creating a button does not check the selector against the target; the mismatch shows only as a
  // false result when it is clicked.
  auto unknown = Button::buttonWithTitle("Other", target, "changeRule");

  EXPECT_TRUE(add->performClick());
  EXPECT_FALSE(unknown->performClick()) << "the target does not respond to changeRule";
  add->setEnabled(false);
  EXPECT_FALSE(add->performClick());
  ASSERT_EQ(target->received.size(), 1u);
  EXPECT_EQ(target->received[0].second, add);

  // The target is not owned by the control.
  std::weak_ptr<ActionRecorder> weak = target;
  // The recorder holds the senders it received strongly. If the button also owned its target, the
  // two would keep each other alive and the weak pointer would not expire.
  target.reset();
  EXPECT_TRUE(weak.expired());
  // Enabled again so that the refusal below can only come from the missing target.
  add->setEnabled(true);
  EXPECT_FALSE(add->performClick());
  EXPECT_EQ(add->target(), nullptr);
}

TEST_F(ControlsTest, SwitchTogglesBeforeSendingItsAction) {
  auto toggle = std::make_shared<Switch>();
  // Starts at a value that is neither on nor off, so the first check also proves that the action
  // ran.
  platform::ControlStateValue seen = -1;
  struct Observer : platform::Object {
    std::function<void()> body;
    bool performSelector(const std::string& selector, const std::shared_ptr<platform::Object>&) override {
      if (selector != "checkboxChanged") return false;
      body();
      return true;
    }
  };
  auto observer = std::make_shared<Observer>();
  // Reads the state from inside the action. Starting from on, the first click must already show
  // off here, which fixes the order of toggling and sending.
  observer->body = [&] { seen = toggle->state(); };
  toggle->setTarget(observer);
  toggle->setAction("checkboxChanged");
  toggle->setState(platform::NSControlStateValueOn);

  EXPECT_TRUE(toggle->performClick());
  EXPECT_EQ(seen, platform::NSControlStateValueOff);
  EXPECT_TRUE(toggle->performClick());
  EXPECT_EQ(seen, platform::NSControlStateValueOn);
}

TEST_F(ControlsTest, PopUpSelectionFollowsItsItems) {
  auto picker = std::make_shared<PopUpButton>();
  EXPECT_EQ(picker->indexOfSelectedItem(), -1);
  EXPECT_EQ(picker->selectedItem(), nullptr);

  picker->addItemWithTitle("ABC");
  // The object is attached through lastItem, so it has to be set right after its title is added
  // and before the next one.
  picker->lastItem()->setRepresentedObject("com.apple.keylayout.ABC");
  picker->addItemWithTitle("简体拼音");
  picker->lastItem()->setRepresentedObject("com.apple.inputmethod.SCIM.ITABC");
  picker->addItemsWithTitles({"默认 · x", "备用 · y"});
  EXPECT_EQ(picker->numberOfItems(), 4);
  EXPECT_EQ(picker->indexOfSelectedItem(), 0) << "the first item added to an empty pop-up is selected";
  EXPECT_EQ(picker->itemAtIndex(2)->representedObject(), std::nullopt);

  picker->selectItemAtIndex(1);
  EXPECT_EQ(picker->selectedItem()->representedObject(), "com.apple.inputmethod.SCIM.ITABC");
  // An index past the end clears the selection and does not leave item 1 selected.
  picker->selectItemAtIndex(7);
  EXPECT_EQ(picker->indexOfSelectedItem(), -1);
  EXPECT_EQ(picker->itemAtIndex(-1), nullptr);
  EXPECT_EQ(picker->itemAtIndex(4), nullptr);

  // A repeated title replaces the earlier item, as AppKit does.
  picker->addItemWithTitle("ABC");
  // The old ABC at index 0 is removed and a new one goes to the end, so the count stays at 4 and
  // the other items move down by one. The represented object is lost with the old item, so indexes
  // and objects must be read again after a repeated title.
  EXPECT_EQ(picker->numberOfItems(), 4);
  EXPECT_EQ(picker->lastItem()->title(), "ABC");
  EXPECT_EQ(picker->lastItem()->representedObject(), std::nullopt);
  EXPECT_EQ(picker->itemAtIndex(0)->title(), "简体拼音");

  picker->removeAllItems();
  EXPECT_EQ(picker->numberOfItems(), 0);
  EXPECT_EQ(picker->indexOfSelectedItem(), -1);
  EXPECT_EQ(picker->lastItem(), nullptr);
}

TEST_F(ControlsTest, PickingAPopUpItemSelectsItThenSendsTheAction) {
  auto target = std::make_shared<ActionRecorder>(std::set<std::string>{"sourcesChanged"});
  auto picker = std::make_shared<PopUpButton>();
  picker->addItemsWithTitles({"a", "b"});
  picker->setTarget(target);
  picker->setAction("sourcesChanged");

  // Index 2 is past the two items. Unlike selectItemAtIndex, this call leaves the selection alone
  // when it refuses.
  EXPECT_FALSE(picker->selectItemAndSendAction(2));
  EXPECT_EQ(picker->indexOfSelectedItem(), 0);
  EXPECT_TRUE(picker->selectItemAndSendAction(1));
  EXPECT_EQ(picker->indexOfSelectedItem(), 1);
  ASSERT_EQ(target->received.size(), 1u);
  EXPECT_EQ(target->received[0].first, "sourcesChanged");
  EXPECT_EQ(target->received[0].second, picker);
}

TEST_F(ControlsTest, StatusItemsMayComeWithoutAButtonAndLiveWhileHeld) {
  auto& bar = platform::StatusBar::systemStatusBar();
  auto item = bar.statusItemWithLength(platform::NSVariableStatusItemLength);
  ASSERT_NE(item->button(), nullptr);
  EXPECT_EQ(item->length(), -1);

  // Must come before the next request, which then yields an item without a button. Code that uses
  // status items has to cope with a null button.
  platform::StatusBar::setButtonsAvailableForTesting(false);
  auto bare = bar.statusItemWithLength(platform::NSVariableStatusItemLength);
  EXPECT_EQ(bare->button(), nullptr);
  EXPECT_EQ(bar.statusItems(), (std::vector<std::shared_ptr<platform::StatusItem>>{item, bare}));

  // The bar lists an item only while someone holds it, so dropping the last pointer removes it
  // without any call to the bar.
  bare.reset();
  EXPECT_EQ(bar.statusItems(), (std::vector<std::shared_ptr<platform::StatusItem>>{item}));
}

}  // namespace
}  // namespace velquin::testing
