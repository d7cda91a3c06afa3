// The user's focus against a refresh on a desktop that carries activations out
// late: a hand-back on its way when switching is paused is still followed, a
// window of this program the user brought forward keeps the front whatever
// the target does, and the activation of this program the user asked for is
// never withdrawn by a refresh.
//
// Times are after the user's activation of Terminal at 0: its attempt at 0.14
// selects 简体拼音 and brings this program forward, the hand-back step runs at
// 0.29 and the verification at 0.41.
#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "tests/switching/controller_fixture.h"

namespace velquin::testing {
namespace {

class UserFocusTest : public ControllerTest {
 protected:
  bool settingsWindowKey() const { return controller->window->isKeyWindow(); }
};

// --- a pause during a late hand-back ---

struct PauseCase {
  const char* name;
  std::function<void(AppDelegate&)> pause;
  bool windowOpen;
  double pauseAt;  // 0.20: the sync window holds the focus; 0.30: the hand-back is on its way
};
void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }
class PauseDuringLateHandBackTest : public UserFocusTest, public ::testing::WithParamInterface<PauseCase> {};

// The hand-back lands late and its target quits before it lands: the user
// ends up where they were going, as without the pause; the application
// active before, not this program with a window it never asked for, or none.
TEST_P(PauseDuringLateHandBackTest, TheFrontGoesWhereTheUserWasGoing) {
  const auto& row = GetParam();
  launch();
  if (!row.windowOpen) controller->window->close();
  desktop().setRandomSeed(3);
  desktop().setHarshness({.activationLag = 0.6});
  activate(kFinder);
  runUntil(0.5);
  activate(kTerminal);
  const auto terminal = pidOf(kTerminal);
  runUntil(row.pauseAt);
  ASSERT_TRUE(controller->sessionSwitcher->isRefreshing());
  ASSERT_TRUE(desktop().isSelfActive());
  row.pause(*controller);
  ASSERT_FALSE(controller->config.enabled);
  ASSERT_EQ(desktop().pendingActivation(), terminal) << "the hand-back is on its way";
  runUntil(row.pauseAt + 0.01);
  desktop().terminateApplication(terminal);
  runUntil(2.3);
  EXPECT_EQ(desktop().frontPID(), pidOf(kFinder));
  EXPECT_FALSE(controller->sessionSwitcher->isRefreshing());
}

const auto kMenuPause = [](AppDelegate& c) { c.toggleEnabled(); };
const auto kSwitchPause = [](AppDelegate& c) {
  c.pauseButton->setState(0);
  c.checkboxChanged();
};

INSTANTIATE_TEST_SUITE_P(
    Controls, PauseDuringLateHandBackTest,
    ::testing::Values(PauseCase{"MenuWindowOpenHoldingFocus", kMenuPause, true, 0.20},
                      PauseCase{"MenuWindowOpenHandBackOnItsWay", kMenuPause, true, 0.30},
                      PauseCase{"MenuWindowClosedHoldingFocus", kMenuPause, false, 0.20},
                      PauseCase{"MenuWindowClosedHandBackOnItsWay", kMenuPause, false, 0.30},
                      PauseCase{"SwitchWindowOpenHoldingFocus", kSwitchPause, true, 0.20},
                      PauseCase{"SwitchWindowOpenHandBackOnItsWay", kSwitchPause, true, 0.30},
                      PauseCase{"SwitchWindowClosedHoldingFocus", kSwitchPause, false, 0.20},
                      PauseCase{"SwitchWindowClosedHandBackOnItsWay", kSwitchPause, false, 0.30}),
    [](const auto& row) { return std::string(row.param.name); });

// --- the user's own window ---

struct BringForward {
  const char* name;
  std::function<void(AppDelegate&, platform::Desktop&)> bring;
};
void PrintTo(const BringForward& c, std::ostream* os) { *os << c.name; }
class UsersWindowTest : public UserFocusTest, public ::testing::WithParamInterface<BringForward> {};

// After the hand-back landed the user brings the settings window forward;
// the target quitting then takes nothing from that window.
TEST_P(UsersWindowTest, KeepsTheFrontWhenTheTargetQuits) {
  launch();
  activate(kTerminal);
  runUntil(0.35);
  ASSERT_EQ(desktop().frontPID(), pidOf(kTerminal)) << "the hand-back landed";
  GetParam().bring(*controller, desktop());
  ASSERT_TRUE(desktop().isSelfActive());
  runUntil(0.60);
  desktop().terminateApplication(pidOf(kTerminal));
  runUntil(2.0);
  EXPECT_EQ(desktop().frontPID(), ownPID());
  EXPECT_TRUE(settingsWindowKey());
  EXPECT_FALSE(controller->sessionSwitcher->isRefreshing());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, UsersWindowTest,
    ::testing::Values(BringForward{"CommandTab", [](AppDelegate&, platform::Desktop& d) { d.activate(d.ownPID()); }},
                      BringForward{"SettingsItem", [](AppDelegate& c, platform::Desktop&) { c.showSettings(); }}),
    [](const auto& row) { return std::string(row.param.name); });

// The settings item while the refresh's own activation is still on its way:
// the user's activation replaces it and lands; no hand-back withdraws it.
TEST_F(UserFocusTest, TheSettingsItemDuringALaggingOwnActivationIsNotUndone) {
  launch();
  controller->window->close();
  desktop().setRandomSeed(5);
  desktop().setHarshness({.selfActivationLag = 0.3});
  activate(kTerminal);
  runUntil(0.145);
  ASSERT_TRUE(controller->sessionSwitcher->isRefreshing());
  ASSERT_EQ(desktop().pendingActivation(), ownPID()) << "the refresh's own activation lags";
  controller->showSettings();
  runUntil(1.5);
  EXPECT_EQ(desktop().frontPID(), ownPID());
  EXPECT_TRUE(settingsWindowKey());
  runUntil(4.0);
  EXPECT_EQ(desktop().frontPID(), ownPID()) << "no later attempt took it back";
}

}  // namespace
}  // namespace velquin::testing
