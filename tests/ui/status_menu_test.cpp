// The status item and its menu, the about panel, quitting and reopening.
#include <algorithm>
#include <variant>

#include "platform/foundation/bundle.h"
#include "tests/ui/ui_fixture.h"

namespace velquin::testing {
namespace {

// Operates the status menu by item index and checks the effects on the menu, title, window switch,
// stored configuration and application state. The two menu dumps below give the indexes: 2 pauses
// or resumes, 3 opens the settings, 4 the about panel, 6 quits. A toggle replaces the menu, so
// menu() has to be asked again after each one and not kept. Tests that expect the program to come
// forward first put Terminal in front, so an active program afterwards is the result of the
// action.
class StatusMenuTest : public LaunchedTest {
 protected:
  // Puts Terminal in front, as when the user works in another application.
  void frontTerminal() {
    // A fatal check here leaves only this helper, not the calling test, which goes on with the
    // failure recorded.
    ASSERT_TRUE(desktop().activate(terminalPID()));
    ASSERT_FALSE(application().isActive());
  }
  platform::pid_type terminalPID() {
    for (const auto& app : desktop().runningApplications())
      if (app.bundleID == "com.apple.Terminal") return app.pid;
    // ASSERT macros need a function returning void, so the failure is recorded without stopping
    // and 0 merely satisfies the return type.
    ADD_FAILURE() << "no Terminal";
    return 0;
  }
};

// Separators take an index too, which is why quitting is 6 although it is the fifth item with a
// title.
const char* const kEnabledMenu =
    "NSMenu\n"
    "  0 \"Velquin · 本地输入法切换\" disabled\n"
    "  1 separator\n"
    "  2 \"暂停自动切换\" action=toggleEnabled target=AppDelegate\n"
    "  3 \"应用规则与输入法设置…\" action=showSettings target=AppDelegate key=command+\",\"\n"
    "  4 \"关于Velquin…\" action=showAbout target=AppDelegate\n"
    "  5 separator\n"
    "  6 \"退出Velquin\" action=quit target=AppDelegate key=command+\"q\"\n";

// Differs from the enabled menu in the title of item 2 alone; the action stays toggleEnabled, so
// one handler serves both directions.
const char* const kPausedMenu =
    "NSMenu\n"
    "  0 \"Velquin · 本地输入法切换\" disabled\n"
    "  1 separator\n"
    "  2 \"恢复自动切换\" action=toggleEnabled target=AppDelegate\n"
    "  3 \"应用规则与输入法设置…\" action=showSettings target=AppDelegate key=command+\",\"\n"
    "  4 \"关于Velquin…\" action=showAbout target=AppDelegate\n"
    "  5 separator\n"
    "  6 \"退出Velquin\" action=quit target=AppDelegate key=command+\"q\"\n";

TEST_F(StatusMenuTest, MenuAndTitleFollowTheStoredEnabledFlag) {
  struct Case {
    bool enabled;
    const char* title;
    const char* menu;
    long switchState;
  } cases[] = {
      {true, "VQ", kEnabledMenu, platform::NSControlStateValueOn},
      {false, "VQ ⏸", kPausedMenu, platform::NSControlStateValueOff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enabled ? "enabled" : "paused");
    fresh();
    Configuration config;
    config.enabled = c.enabled;
    launch(config);
    EXPECT_EQ(statusTitle(), c.title);
    EXPECT_EQ(platform::dumpMenu(menu()), c.menu);
    // The switch in the window has to match from launch on, without having been clicked.
    EXPECT_EQ(controller->pauseButton->state(), c.switchState);
    EXPECT_EQ(controller->item->length(), platform::NSVariableStatusItemLength);
    // The action items reach this controller, not merely an object of its class.
    for (long index : {2L, 3L, 4L, 6L}) EXPECT_EQ(menu().itemAtIndex(index)->target(), controller) << index;
  }
}

// Pausing and resuming from the menu or from the window's switch: the menu
// is rebuilt, the title and the switch follow, and each change is saved once.
TEST_F(StatusMenuTest, PauseAndResumeFlipEverythingAndSaveEachTime) {
  struct Case {
    const char* name;
    bool startEnabled;
    // The lambdas look up `controller` when called, not when the table is built. That lets the
    // table exist before any launch and still reach the controller of the current case.
    std::function<void()> operate;
  } cases[] = {
      {"menu item from enabled", true, [this] { ASSERT_TRUE(menu().performActionForItemAtIndex(2)); }},
      {"menu item from paused", false, [this] { ASSERT_TRUE(menu().performActionForItemAtIndex(2)); }},
      {"switch from enabled", true, [this] { ASSERT_TRUE(controller->pauseButton->performClick()); }},
      {"switch from paused", false, [this] { ASSERT_TRUE(controller->pauseButton->performClick()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Configuration config;
    config.enabled = c.startEnabled;
    launch(config);
    // Started after launch(config), so the configuration stored for the setup is not among the
    // counted saves.
    SaveLog saves;
    std::vector<bool> expectedSaves;
    // Two presses per case: starting enabled, the first must pause and the second resume, so the
    // expected saves grow from {false} to {false, true}.
    for (bool enabled : {!c.startEnabled, c.startEnabled}) {
      auto before = controller->item->menu();
      c.operate();
      expectedSaves.push_back(enabled);
      EXPECT_NE(controller->item->menu(), before) << "the menu is rebuilt, not edited";
      EXPECT_EQ(platform::dumpMenu(menu()), enabled ? kEnabledMenu : kPausedMenu);
      EXPECT_EQ(statusTitle(), enabled ? "VQ" : "VQ ⏸");
      EXPECT_EQ(controller->pauseButton->state(), enabled ? 1 : 0);
      EXPECT_EQ(stored().enabled, enabled);
      // Rereads the full history each round. Writing twice for one press would make the list too
      // long, which a look at the last stored value could not reveal.
      std::vector<bool> saved;
      for (const auto& s : saves.saves()) saved.push_back(s.enabled);
      EXPECT_EQ(saved, expectedSaves);
    }
  }
}

// AppKit may give a status item without a button: there is no title to set,
// and the menu still works.
TEST_F(StatusMenuTest, StatusItemWithoutAButtonStillHasItsMenu) {
  // Has to precede launch(), which creates the status item. statusTitle() dereferences the button
  // and so cannot be used in this test.
  platform::StatusBar::setButtonsAvailableForTesting(false);
  launch();
  ASSERT_FALSE(controller->item->button());
  EXPECT_EQ(platform::dumpMenu(menu()), kEnabledMenu);
  // Toggling also updates the title; without a button that step has to be skipped while the menu
  // is still rebuilt and the flag saved.
  ASSERT_TRUE(menu().performActionForItemAtIndex(2));
  EXPECT_EQ(platform::dumpMenu(menu()), kPausedMenu);
  EXPECT_FALSE(stored().enabled);
}

TEST_F(StatusMenuTest, AboutPanelShowsItsThreeOptionsInFront) {
  launch();
  frontTerminal();
  ASSERT_TRUE(menu().performActionForItemAtIndex(4));
  EXPECT_EQ(application().aboutPanelCount(), 1);
  ASSERT_TRUE(application().lastAboutPanel());
  const auto& options = *application().lastAboutPanel();
  // Compared as a whole, so an option too many fails just as a missing or altered one does.
  const platform::AboutPanelOptions expected = {
      {platform::NSAboutPanelOptionApplicationName, std::string("Velquin")},
      {platform::NSAboutPanelOptionApplicationVersion, std::string("1.0.0")},
      {platform::NSAboutPanelOptionCredits,
       platform::AttributedString{"按应用自动切换输入法\n规则仅存本机 · 沙盒禁止联网\n关闭设置窗口后继续在菜单栏运行", {}}},
  };
  EXPECT_EQ(options, expected);
  // Ties the literal above to the bundle's own entry: a new version number has to be changed in
  // the bundle and in both expectations.
  EXPECT_EQ(platform::Bundle::mainBundle().stringForInfoDictionaryKey("CFBundleShortVersionString"), "1.0.0")
      << "the version shown is the program's own bundle's";
  EXPECT_TRUE(application().isActive()) << "the panel of an accessory program comes to the front";
}

TEST_F(StatusMenuTest, QuitTerminatesThroughTheControllerWithoutSaving) {
  launch();
  SaveLog saves;
  // Both must be running before the quit, or the checks that they were stopped would have nothing
  // to look at.
  ASSERT_TRUE(controller->frontmostTimer);
  ASSERT_TRUE(controller->monitoringActivity);
  // Keeps a handle of its own, so `ended` can be read even if the controller lets go of the
  // activity while quitting.
  auto activity = controller->monitoringActivity;
  ASSERT_TRUE(menu().performActionForItemAtIndex(6));
  EXPECT_TRUE(application().isTerminated());
  EXPECT_FALSE(controller->frontmostTimer->isValid());
  EXPECT_TRUE(activity->ended);
  EXPECT_EQ(saves.count(), 0u);
}

// Opening the running program again brings the same settings window to the
// front, key, with the program active, whatever state the window was in.
TEST_F(StatusMenuTest, ReopenFrontsTheSettingsWindow) {
  struct Case {
    const char* name;
    std::function<void(platform::Window&)> leave;
  } cases[] = {
      {"miniaturized", [](platform::Window& w) { w.miniaturize(); }},
      {"closed", [](platform::Window& w) { w.close(); }},
      {"already visible", [](platform::Window&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    launch();
    // Remembered to show that reopening reuses this window instead of building a second one.
    auto window = controller->window;
    c.leave(*window);
    frontTerminal();
    // Changes the system's list while the window sits in its left state. The picker can reach four
    // items, three plus Zhuyin, only if reopening also refreshes it.
    desktop().setInputSourceEnabled(kZhuyin, true);
    EXPECT_TRUE(application().reopen());
    EXPECT_EQ(controller->window, window);
    // Held in a local so that both iterators passed to std::find belong to the same list.
    const auto windows = application().windows();
    EXPECT_NE(std::find(windows.begin(), windows.end(), window), windows.end()) << "closing does not release it";
    EXPECT_FALSE(window->isMiniaturized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(application().isActive());
    EXPECT_EQ(controller->simplePicker->numberOfItems(), 4) << "shown with refreshed pickers";
  }
}

TEST_F(StatusMenuTest, SettingsItemFrontsTheMiniaturizedWindow) {
  launch();
  controller->window->miniaturize();
  frontTerminal();
  // Takes the menu's route to the window instead of reopening; it too must restore the window,
  // make it key and activate the program.
  ASSERT_TRUE(menu().performActionForItemAtIndex(3));
  EXPECT_FALSE(controller->window->isMiniaturized());
  EXPECT_TRUE(controller->window->isKeyWindow());
  EXPECT_TRUE(application().isActive());
}

}  // namespace
}  // namespace velquin::testing
