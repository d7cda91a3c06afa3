/*
 * Runs open panels as sheets on a window and ends them from the test in place of a user. Beginning
 * a sheet makes its panel the current one; answering or cancelling delivers a single response to
 * the completion and clears the current panel. A panel that has ended refuses further answers.
 */
#include "platform/appkit/open_panel.h"

#include <gtest/gtest.h>

#include "platform/appkit/window.h"
#include "tests/support/fixtures.h"

namespace velquin::testing {
namespace {

using platform::OpenPanel;

class OpenPanelTest : public FreshDesktopTest {
 protected:
  // Runs a panel as a sheet; the returned responses fill in as it ends.
  std::shared_ptr<std::vector<platform::ModalResponse>> begin(const std::shared_ptr<OpenPanel>& panel) {
    // Shared with the completion by value, because the completion runs after this function has
    // returned.
    auto responses = std::make_shared<std::vector<platform::ModalResponse>>();
    panel->beginSheetModalForWindow(window, [responses](platform::ModalResponse r) { responses->push_back(r); });
    return responses;
  }

  std::shared_ptr<platform::Window> window = platform::Window::initWithContentRect(
      {0, 0, 640, 516}, 15, platform::BackingStore::Buffered, false);
};

TEST_F(OpenPanelTest, AnswerChoosesTheFilesAndConfirms) {
  EXPECT_EQ(OpenPanel::current(), nullptr);
  auto panel = OpenPanel::openPanel();
  panel->setAllowsMultipleSelection(true);
  auto responses = begin(panel);
  ASSERT_EQ(OpenPanel::current(), panel);
  EXPECT_EQ(panel->sheetParent(), window);
  EXPECT_TRUE(responses->empty());

  // Listed out of alphabetical order, so the comparison below shows that the panel keeps the order
  // of choice.
  std::vector<std::filesystem::path> chosen = {"/Applications/B.app", "/Applications/A.app"};
  EXPECT_TRUE(panel->answer(chosen));
  EXPECT_EQ(*responses, (std::vector<platform::ModalResponse>{platform::NSModalResponseOK}));
  EXPECT_EQ(panel->URLs(), chosen);
  EXPECT_EQ(OpenPanel::current(), nullptr);
  EXPECT_FALSE(panel->answer(chosen)) << "an ended sheet cannot be answered again";
  EXPECT_EQ(responses->size(), 1u);
}

TEST_F(OpenPanelTest, CancelEndsTheSheetWithoutFiles) {
  auto panel = OpenPanel::openPanel();
  auto responses = begin(panel);
  EXPECT_TRUE(OpenPanel::current()->cancel());
  EXPECT_EQ(*responses, (std::vector<platform::ModalResponse>{platform::NSModalResponseCancel}));
  EXPECT_TRUE(panel->URLs().empty());
  EXPECT_FALSE(panel->cancel());
}

TEST_F(OpenPanelTest, SingleSelectionPanelKeepsTheFirstFile) {
  auto panel = OpenPanel::openPanel();
  begin(panel);
  // Multiple selection was not turned on, so of the two files only the first is kept.
  panel->answer({"/Applications/A.app", "/Applications/B.app"});
  EXPECT_EQ(panel->URLs(), (std::vector<std::filesystem::path>{"/Applications/A.app"}));
}

TEST_F(OpenPanelTest, PanelStaysAliveUntilItsCompletionHasRun) {
  std::weak_ptr<OpenPanel> weak;
  bool ran = false;
  {
    auto panel = OpenPanel::openPanel();
    weak = panel;
    // The completion captures only a weak pointer. A strong one would keep the panel alive by
    // itself and the test would prove nothing.
    panel->beginSheetModalForWindow(window, [&, weak](platform::ModalResponse) {
      ran = true;
      EXPECT_FALSE(weak.expired());
    });
  }
  ASSERT_FALSE(weak.expired());
  // An empty answer still ends the sheet. The completion runs during this call, and afterwards
  // nothing holds the panel any more.
  OpenPanel::current()->answer({});
  EXPECT_TRUE(ran);
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace velquin::testing
