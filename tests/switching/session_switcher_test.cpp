// The input session refresh on its own: it makes a selected input method take
// hold in the front application, reports at most once, and a refresh that is
// dropped reports nothing and hands nothing back.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "inputsource/input_sources.h"
#include "platform/appkit/window.h"
#include "tests/switching/controller_fixture.h"

namespace velquin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Contains;

// Runs SessionSwitcher on a simulated desktop, stepping time with advance() and collecting what
// its completion reports. A refresh selects the source, brings this program's small window to the
// front, hands the focus back to the target at 0.15 and verifies the outcome at 0.27. The tests
// disturb it before, between or after those two moments, then advance well past both, so that a
// leftover step would show as an extra report or activation. They tell the source the system
// reports, current(), from the one an application really types with, typingIn().
constexpr const char* kDidNotHold = "输入会话刷新后输入源未保持，请重试。";

class SessionSwitcherTest : public ControllerTest {
 protected:
  // One call of the completion, with what can only be known at that moment.
  struct Report {
    double at;
    platform::Result<void> result;
    // Sampled inside the completion, because a look after advance() could not tell whether the
    // switcher turned idle before or after it reported.
    bool refreshingWhenCalled;
  };

  void SetUp() override {
    ControllerTest::SetUp();
    recordActivations();
  }

  // Starts a refresh of `bundleID` to `sourceID`; its report lands in `reports`.
  void refresh(const std::string& sourceID, const std::string& bundleID) {
    // The completion may run before refreshSession returns, as it does when the selection fails,
    // so a test may find an entry here without advancing the time.
    switcher->refreshSession(sourceID, app(bundleID), [this](platform::Result<void> result) {
      reports.push_back({now(), result, switcher->isRefreshing()});
    });
  }

  // GoogleTest builds a new fixture for each test, so each starts with a new switcher whose panel
  // is still null until a refresh first gets as far as showing it.
  std::shared_ptr<SessionSwitcher> switcher = SessionSwitcher::create();
  std::vector<Report> reports;
};

TEST_F(SessionSwitcherTest, RefreshMakesTheSelectedInputMethodTakeHold) {
  // Selecting alone: the system reports the input method, Terminal types on with ABC.
  ASSERT_TRUE(InputSources::select(kSimplified));
  EXPECT_EQ(InputSources::currentSourceID(), kSimplified);
  EXPECT_EQ(typingIn(kTerminal), kABC);

  refresh(kSimplified, kTerminal);
  EXPECT_TRUE(switcher->isRefreshing()) << "from the start";
  EXPECT_EQ(switcher->targetPID, pidOf(kTerminal));
  // The two steps bracket the verification at 0.27: the first stops at 0.265, still running, and
  // the second reaches 0.275, just past it.
  advance(0.265);
  EXPECT_TRUE(switcher->isRefreshing()) << "until the verification";
  EXPECT_THAT(reports, IsEmpty());
  advance(0.01);
  EXPECT_FALSE(switcher->isRefreshing());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NEAR(reports[0].at, 0.27, 1e-6);
  EXPECT_TRUE(reports[0].result);
  EXPECT_FALSE(reports[0].refreshingWhenCalled) << "already idle when the completion runs";
  EXPECT_EQ(typingIn(kTerminal), kSimplified);
  EXPECT_EQ(desktop().frontPID(), pidOf(kTerminal)) << "the focus is back";
}

TEST_F(SessionSwitcherTest, TargetNotInFrontDropsEverythingAndSelectsNothing) {
  refresh(kTraditional, kFinder);  // Terminal is in front
  EXPECT_FALSE(switcher->panel) << "no window shown";
  EXPECT_FALSE(switcher->isRefreshing());
  EXPECT_EQ(desktop().selectCallCount(), 0u);

  // A running refresh is dropped by a later one whose target is not in front.
  refresh(kSimplified, kTerminal);  // brings this program to the front
  ASSERT_TRUE(switcher->isRefreshing());
  // Counted after the running refresh has made its own selection, so an equal count below means
  // the dropped call added none.
  const auto selects = desktop().selectCallCount();
  advance(0.05);
  // The target is Terminal again, yet it no longer counts as being in front: the first refresh has
  // put this program there. The call therefore drops the running refresh and starts nothing new.
  refresh(kTraditional, kTerminal);
  EXPECT_FALSE(switcher->isRefreshing());
  // The panel exists by now and is only hidden; the null check above holds because no refresh had
  // got that far yet.
  EXPECT_FALSE(switcher->panel->isVisible());
  EXPECT_EQ(desktop().selectCallCount(), selects);

  advance(1);
  EXPECT_THAT(reports, IsEmpty());
  // Dropping a refresh does not undo the selection it has already made.
  EXPECT_EQ(current(), kSimplified);
  EXPECT_THAT(activatedPIDsSince(0), Not(Contains(pidOf(kTerminal)))) << "nothing handed back";
}

// Two ways for a selection to fail: the source is not among the enabled ones, or the system turns
// the request down and its status, here -50, becomes the error code.
struct SelectFailureCase {
  const char* name;
  const char* sourceID;
  bool systemRefuses;
  platform::Error error;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in a
// failure instead of its raw bytes.
void PrintTo(const SelectFailureCase& c, std::ostream* os) { *os << c.name; }

// Joins the plain fixture with a parameter, so TEST_P bodies can use the same switcher and reports
// as the TEST_F ones.
class SelectFailureTest : public SessionSwitcherTest, public ::testing::WithParamInterface<SelectFailureCase> {};

TEST_P(SelectFailureTest, FailedSelectionReportsBeforeReturning) {
  const SelectFailureCase& c = GetParam();
  // Has to be set before the refresh, since the selection is made inside that call.
  if (c.systemRefuses) desktop().refuseSelections(-50);
  refresh(c.sourceID, kTerminal);
  ASSERT_EQ(reports.size(), 1u) << "reported before refreshSession returned";
  ASSERT_FALSE(reports[0].result);
  EXPECT_EQ(reports[0].result.error(), c.error);
  EXPECT_FALSE(switcher->isRefreshing());
  // Selection comes before the window, so a failure leaves no panel behind and Terminal never has
  // to be given its focus back.
  EXPECT_FALSE(switcher->panel);
  EXPECT_EQ(desktop().frontPID(), pidOf(kTerminal));
  // Goes past the hand-back and the verification to show that the early report is not followed by
  // a second one.
  advance(1);
  EXPECT_EQ(reports.size(), 1u);
}

// The generator at the end turns each case's name into the test's suffix; GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Selection, SelectFailureTest,
    ::testing::Values(
        SelectFailureCase{"NotEnabled", kZhuyin, false,
                          {"Velquin", 1,
                           "输入法未启用：com.apple.inputmethod.TCIM.Zhuyin。请先在系统设置 → 键盘 → "
                           "输入法中添加对应输入法。"}},
        SelectFailureCase{"SystemRefuses", kSimplified, true, {"TIS", -50, "系统拒绝切换输入法（-50）。"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SessionSwitcherTest, SecondRefreshInQuickSuccessionIsTheOnlyOneToReport) {
  refresh(kSimplified, kTerminal);
  const auto window = switcher->panel;
  advance(0.05);
  // The first refresh has put this program in front, so Finder must be brought forward by hand;
  // otherwise the second call would be dropped for having a target that is not in front.
  ASSERT_TRUE(desktop().activate(pidOf(kFinder)));
  refresh(kTraditional, kFinder);
  EXPECT_EQ(switcher->panel, window) << "created once";
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isKeyWindow());

  advance(1);
  ASSERT_EQ(reports.size(), 1u);
  // The timing starts over with the second call at 0.05, giving 0.32. A report at 0.27 would have
  // come from the first refresh.
  EXPECT_NEAR(reports[0].at, 0.05 + 0.27, 1e-6);
  EXPECT_TRUE(reports[0].result);
  EXPECT_EQ(typingIn(kFinder), kTraditional);
  EXPECT_THAT(activatedPIDsSince(0), Not(Contains(pidOf(kTerminal)))) << "the first never handed back";
}

struct InterruptionCase {
  const char* name;
  double at;  // the hand-back comes at 0.15, the verification at 0.27
  // Returns void, as the ASSERT macros inside these lambdas require; a failed one leaves only the
  // lambda, and the test body goes on.
  std::function<void(SessionSwitcher&, platform::Desktop&)> interrupt;
  bool reportsDidNotHold;  // otherwise no report at all
  bool handedBack;
};

void PrintTo(const InterruptionCase& c, std::ostream* os) { *os << c.name; }

class InterruptionTest : public SessionSwitcherTest, public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(InterruptionTest, InterruptedRefreshReportsOnlyWhatItVerified) {
  const InterruptionCase& c = GetParam();
  // Taken while Terminal still runs, because one case ends it.
  const auto terminal = pidOf(kTerminal);
  refresh(kSimplified, kTerminal);
  advance(c.at);
  c.interrupt(*switcher, desktop());
  advance(1);
  EXPECT_FALSE(switcher->isRefreshing());
  EXPECT_FALSE(switcher->panel->isVisible());
  if (c.reportsDidNotHold) {
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_FALSE(reports[0].result);
    // The parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(reports[0].result.error(), (platform::Error{"Velquin", 2, kDidNotHold}));
  } else {
    EXPECT_THAT(reports, IsEmpty());
  }
  // An interruption at 0.1 comes before the hand-back and gives 0; one at 0.2 comes after it and
  // gives 1, even if the refresh then ends without a report.
  EXPECT_EQ(std::ranges::count(activatedPIDsSince(0.15), terminal), c.handedBack ? 1 : 0);
}

// Of the three cases at 0.2, only the changed source yields a report: Terminal is still in front
// at 0.27, but with ABC selected, so the check fails. With Finder in front, or after a cancel,
// nothing is said about Terminal at all.
INSTANTIATE_TEST_SUITE_P(
    Refresh, InterruptionTest,
    ::testing::Values(
        InterruptionCase{"CancelledBeforeTheHandBack", 0.1, [](SessionSwitcher& s, platform::Desktop&) { s.cancel(); },
                         false, false},
        InterruptionCase{"CancelledBeforeTheVerification", 0.2, [](SessionSwitcher& s, platform::Desktop&) { s.cancel(); },
                         false, true},
        InterruptionCase{"TargetLeftTheFront", 0.2,
                         [](SessionSwitcher&, platform::Desktop& d) {
                           auto finder = platform::RunningApplication::runningApplicationsWithBundleIdentifier(kFinder);
                           ASSERT_TRUE(d.activate(finder.front().processIdentifier()));
                         }, false,
                         true},
        InterruptionCase{"TargetQuit", 0.1,
                         [](SessionSwitcher&, platform::Desktop& d) {
                           auto terminal = platform::RunningApplication::runningApplicationsWithBundleIdentifier(kTerminal);
                           d.terminateApplication(terminal.front().processIdentifier());
                         },
                         false, false},
        InterruptionCase{"SourceChangedBack", 0.2,
                         [](SessionSwitcher&, platform::Desktop& d) { ASSERT_EQ(d.selectInputSourceByID(kABC), 0); }, true,
                         true}),
    [](const auto& row) { return std::string(row.param.name); });

// With its target gone the refresh has nobody to hand the focus to; this
// program, an invisible window in front, gives the front away instead.
class TargetQuitTest : public SessionSwitcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TargetQuitTest, LeavesTheFrontToTheApplicationActiveBeforeIt) {
  const bool cancelled = GetParam();
  // The order matters: Finder first and Terminal second makes Finder the application active before
  // the target, and so the one expected in front at the end.
  ASSERT_TRUE(desktop().activate(pidOf(kFinder)));
  ASSERT_TRUE(desktop().activate(pidOf(kTerminal)));
  refresh(kSimplified, kTerminal);
  // Ends Terminal while this program holds the front, 0.05 before the hand-back is due.
  advance(0.1);
  const auto terminal = pidOf(kTerminal);
  desktop().terminateApplication(terminal);
  ASSERT_TRUE(desktop().isSelfActive());
  // Without the cancel, the refresh finds out for itself at 0.15 that its target is gone; both
  // ways must end alike.
  if (cancelled) switcher->cancel();
  advance(1);
  EXPECT_FALSE(switcher->isRefreshing());
  EXPECT_FALSE(switcher->panel->isVisible());
  EXPECT_THAT(reports, IsEmpty());
  EXPECT_EQ(desktop().frontPID(), pidOf(kFinder));
}

INSTANTIATE_TEST_SUITE_P(Refresh, TargetQuitTest, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "Cancelled" : "AtTheHandBack"; });

// Activations the system carries out late must not leave this program in
// front: one on its way is withdrawn when the refresh is dropped, and the
// verification waits for a hand-back that has not landed yet.
TEST_F(SessionSwitcherTest, ALateOwnActivationIsWithdrawnWhenTheRefreshIsCancelled) {
  // The activation would land at about 5, and the test runs to 6.1, so one that was not withdrawn
  // would have put this program in front by then.
  desktop().setHarshness({.selfActivationLag = 5});
  refresh(kSimplified, kTerminal);
  advance(0.1);
  ASSERT_EQ(desktop().pendingActivation(), ownPID()) << "still on its way";
  switcher->cancel();
  advance(6);
  EXPECT_EQ(desktop().frontPID(), pidOf(kTerminal));
  EXPECT_THAT(reports, IsEmpty());
}

TEST_F(SessionSwitcherTest, TheVerificationWaitsForAHandBackThatLandsLate) {
  // A hand-back asked for at 0.15 lands at about 0.75, long after the usual verification at 0.27.
  desktop().setHarshness({.activationLag = 0.6});
  refresh(kSimplified, kTerminal);
  advance(0.3);
  ASSERT_EQ(desktop().pendingActivation(), pidOf(kTerminal)) << "not landed by the usual verification";
  EXPECT_TRUE(switcher->isRefreshing()) << "a landing meanwhile is still the refresh's own";
  advance(1);
  EXPECT_EQ(desktop().frontPID(), pidOf(kTerminal));
  EXPECT_FALSE(switcher->isRefreshing());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].result);
  EXPECT_EQ(typingIn(kTerminal), kSimplified);
}

TEST_F(SessionSwitcherTest, ATargetThatQuitsBeforeItsLateHandBackLandsGetsNoFocusAndLeavesTheFrontToAnother) {
  ASSERT_TRUE(desktop().activate(pidOf(kFinder)));
  ASSERT_TRUE(desktop().activate(pidOf(kTerminal)));
  // Set only after the two activations above, so that they are not delayed as well.
  desktop().setHarshness({.activationLag = 0.6});
  refresh(kSimplified, kTerminal);
  // Just after the hand-back was requested at 0.15 and well before it can land.
  advance(0.16);
  const auto terminal = pidOf(kTerminal);
  ASSERT_EQ(desktop().pendingActivation(), terminal);
  desktop().terminateApplication(terminal);
  advance(2);
  EXPECT_EQ(desktop().frontPID(), pidOf(kFinder));
  EXPECT_FALSE(switcher->isRefreshing());
  EXPECT_THAT(reports, IsEmpty());
}

TEST_F(SessionSwitcherTest, ThisProgramNeverActiveFailsAlthoughTheSourceIsRight) {
  // The window never gets the focus, so the session is never refreshed although the selection
  // itself succeeds; a verification that looked only at the current source would report success.
  desktop().setSelfActivationRefused(true);
  refresh(kSimplified, kTerminal);
  advance(1);
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_FALSE(reports[0].result);
  EXPECT_EQ(reports[0].result.error(), (platform::Error{"Velquin", 2, kDidNotHold}));
  EXPECT_EQ(current(), kSimplified) << "the system reports the right source";
  EXPECT_EQ(typingIn(kTerminal), kABC) << "but the user would not type with it";
}

struct SyncWindowCase {
  const char* name;
  // Nothing stands for a desktop without a main screen.
  std::optional<platform::Rect> visibleFrame;
  platform::Rect content;
};

void PrintTo(const SyncWindowCase& c, std::ostream* os) { *os << c.name; }

class SyncWindowTest : public SessionSwitcherTest, public ::testing::WithParamInterface<SyncWindowCase> {};

TEST_P(SyncWindowTest, SyncWindowSitsInTheCornerAlmostInvisible) {
  const SyncWindowCase& c = GetParam();
  // Comes before the refresh because the window is placed when it is created.
  desktop().setMainScreenVisibleFrame(c.visibleFrame);
  refresh(kSimplified, kTerminal);
  const auto window = switcher->panel;
  ASSERT_TRUE(window);
  EXPECT_EQ(window->className(), "NSWindow");
  EXPECT_EQ(window->title(), "Velquin · 输入会话同步");
  EXPECT_EQ(window->contentRect(), c.content);
  EXPECT_EQ(window->styleMask(), platform::NSWindowStyleMaskTitled);
  EXPECT_EQ(window->backing(), platform::BackingStore::Buffered);
  EXPECT_FALSE(window->isDeferred());
  EXPECT_EQ(window->alphaValue(), 0.01);
  EXPECT_TRUE(window->ignoresMouseEvents());
  EXPECT_EQ(window->collectionBehavior(), 257u);
  EXPECT_TRUE(window->isKeyWindow());
  advance(0.2);
  EXPECT_FALSE(window->isVisible()) << "ordered out at the hand-back";

  // Placed once: a later refresh reuses it where it is.
  advance(1);
  // Placed anew on this screen, the window would sit at 295, 5; the unchanged rectangle shows that
  // it was not moved.
  desktop().setMainScreenVisibleFrame(platform::Rect{0, 0, 300, 200});
  refresh(kTraditional, kTerminal);
  EXPECT_EQ(switcher->panel, window);
  EXPECT_EQ(window->contentRect(), c.content);

  window->close();
  EXPECT_THAT(platform::Application::sharedApplication().windows(), Contains(window)) << "not released when closed";
}

// The window is one point square, 5 up from the bottom of the visible frame and starting 5 in from
// its right edge: 100 + 1000 - 5 = 1095 and 50 + 5 = 55. Without a main screen the result is the
// one an 800 wide frame at the origin would give.
INSTANTIATE_TEST_SUITE_P(Screens, SyncWindowTest,
                         ::testing::Values(SyncWindowCase{"MainScreen", platform::Rect{100, 50, 1000, 700},
                                                          platform::Rect{1095, 55, 1, 1}},
                                           SyncWindowCase{"NoMainScreen", std::nullopt, platform::Rect{795, 5, 1, 1}}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace velquin::testing
