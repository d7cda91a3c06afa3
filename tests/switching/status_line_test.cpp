// The status line and the routine after every configuration change: a failed
// save is shown in red while the change still takes effect, the display name
// of a configured source, and the tooltip's current source.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>

#include "tests/switching/controller_fixture.h"

namespace velquin::testing {
namespace {

class StatusLineTest : public ControllerTest {
 protected:
  const platform::TextField& status() const { return *controller->statusLabel; }
};

TEST_F(StatusLineTest, FailedSaveIsShownWhileTheChangeTakesEffect) {
  launch();
  // The defaults' folder cannot be created: a file stands where its parent should be.
  const auto blocker = home->path() / "not-a-folder";
  std::ofstream(blocker) << "x";
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", (blocker / "config").c_str(), 1), 0);

  controller->toggleEnabled();
  ASSERT_EQ(controller->lastError.rfind("保存失败：", 0), 0u) << controller->lastError;
  EXPECT_GT(controller->lastError.size(), std::string("保存失败：").size()) << "followed by the description";
  EXPECT_EQ(status().stringValue(), controller->lastError);
  EXPECT_EQ(status().textColor(), platform::Color::systemRedColor());
  EXPECT_FALSE(controller->config.enabled) << "the change stays in effect";
  EXPECT_EQ(controller->item->button()->title(), "VQ ⏸");
  EXPECT_FALSE(controller->monitoringActivity);

  ASSERT_EQ(setenv("XDG_CONFIG_HOME", home->configHome().c_str(), 1), 0);
  controller->toggleEnabled();
  EXPECT_EQ(controller->lastError, "");
  EXPECT_EQ(status().textColor(), platform::Color::secondaryLabelColor());
  const auto stored = storedBytes();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(Configuration::decodeJSON(*stored)->enabled);
}

TEST_F(StatusLineTest, DisplayNameIsTheFirstListedSourceWithTheConfiguredIdentifier) {
  platform::InputSourceRecord twin;
  twin.id = kSimplified;
  twin.localizedName = "拼音（另一个）";
  desktop().addInputSource(twin);

  controller = AppDelegate::create();
  EXPECT_EQ(controller->sourceDisplayName(Mode::simplified), std::string("未启用 · ") + kSimplified)
      << "nothing listed before the settings window was shown";
  EXPECT_EQ(controller->sourceDisplayName(Mode::traditional), std::string("未启用 · ") + kTraditional);

  controller.reset();
  launch();
  EXPECT_EQ(controller->sourceDisplayName(Mode::simplified), "简体拼音");
  EXPECT_EQ(controller->sourceDisplayName(Mode::traditional), "繁体拼音");
  controller->config.traditionalID = kZhuyin;
  EXPECT_EQ(controller->sourceDisplayName(Mode::traditional), std::string("未启用 · ") + kZhuyin);
}

TEST_F(StatusLineTest, TooltipShowsTheCurrentSourceAtEachUpdate) {
  launch();
  const std::string text = status().stringValue();
  EXPECT_EQ(status().toolTip(), std::string("系统报告的输入源：") + kABC);
  ASSERT_EQ(desktop().selectInputSourceByID(kTraditional), 0);
  controller->refreshClicked();  // the settings window's refresh button
  EXPECT_EQ(status().stringValue(), text);
  EXPECT_EQ(status().toolTip(), std::string("系统报告的输入源：") + kTraditional);
}

// The status line names a switch only while it is the one in effect: after a
// pause, a change of the switched program's rule or of its variant's source,
// its source no longer enabled, or another program in front, it waits for the
// next switch instead.
struct AfterASwitch {
  const char* what;
  void (*change)(AppDelegate&);
  bool stillShown;
};

class SwitchInEffectTest : public StatusLineTest, public ::testing::WithParamInterface<AfterASwitch> {};

TEST_P(SwitchInEffectTest, IsShownOnlyWhileInEffect) {
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  runUntil(2.0);
  ASSERT_EQ(status().stringValue(), "Finder → 繁体拼音");
  GetParam().change(*controller);
  controller->refreshClicked();
  EXPECT_EQ(status().stringValue(), GetParam().stillShown ? "Finder → 繁体拼音" : "等待应用切换");
  EXPECT_EQ(status().textColor(), platform::Color::secondaryLabelColor());
  EXPECT_EQ(controller->recentOutcome, "Finder → 繁体拼音") << "the last verified switch itself is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SwitchInEffectTest,
    ::testing::Values(
        AfterASwitch{"SettingsWindowInFront", [](AppDelegate& c) { c.showSettings(); }, true},
        AfterASwitch{"PausedAndResumedInTheSettingsWindow",
                     [](AppDelegate& c) {
                       c.showSettings();
                       c.pauseButton->setState(0);
                       c.checkboxChanged();
                       c.pauseButton->setState(1);
                       c.checkboxChanged();
                     },
                     false},
        AfterASwitch{"TheProgramsRuleChanged",
                     [](AppDelegate& c) {
                       c.config.upsertRule(Rule{kFinder, "Finder", Mode::simplified});
                       c.configurationChanged();
                     },
                     false},
        AfterASwitch{"ItsVariantGivenAnotherSource",
                     [](AppDelegate& c) {
                       c.config.traditionalID = kZhuyin;
                       c.configurationChanged();
                     },
                     false},
        AfterASwitch{"ItsSourceNoLongerEnabled",
                     [](AppDelegate&) { platform::Desktop::shared().setInputSourceEnabled(kTraditional, false); }, false},
        AfterASwitch{"AnotherSourceNoLongerEnabled",
                     [](AppDelegate&) { platform::Desktop::shared().setInputSourceEnabled(kSimplified, false); }, true},
        AfterASwitch{"AnotherProgramsRuleChanged",
                     [](AppDelegate& c) {
                       c.config.upsertRule(Rule{kSafari, "Safari", Mode::traditional});
                       c.configurationChanged();
                     },
                     true}),
    [](const ::testing::TestParamInfo<AfterASwitch>& param) { return std::string(param.param.what); });

// The next verified switch is shown again after a pause.
TEST_F(StatusLineTest, TheNextSwitchAfterAPauseIsShown) {
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  runUntil(2.0);
  controller->toggleEnabled();
  EXPECT_EQ(status().stringValue(), "已暂停");
  controller->toggleEnabled();  // from the menu: Finder stays in front and is switched at once
  runUntil(4.0);
  EXPECT_EQ(status().stringValue(), "Finder → 繁体拼音");
  EXPECT_EQ(typingIn(kFinder), kTraditional);
}

}  // namespace
}  // namespace velquin::testing
