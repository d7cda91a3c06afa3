// The activation pipeline as the user meets it: after a front-application
// change the application types with the source its rule asks for, verified,
// and nothing stale, paused or caused by the refresh itself switches anything.
//
// Times are after the user's activation at 0: the notification arrives at
// 0.02, the attempts run at 0.14, 0.42, 0.82 and 1.32; a refresh started by an
// attempt brings this program to the front at once, hands the focus back 0.15 s
// later and verifies 0.12 s after that.
#include <gmock/gmock.h>

#include <cmath>
#include <functional>

#include "tests/switching/controller_fixture.h"

namespace velquin::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

// The 0.02 s the notification takes plus the 0.12 s the controller waits before it tries, so 0.14.
constexpr double kFirstAttempt = 0.14;
// 0.14 for the first attempt, 0.15 until the hand-back and 0.12 until the check give 0.41. That is
// 0.01 s before the second attempt at 0.42, so a successful first refresh is already recorded when
// the second attempt looks.
constexpr double kVerified = 0.41;
// A refresh verifies this long after the attempt that started it.
constexpr double kRefreshLength = 0.27;
// Steps just before and just after an expected moment. It has to stay below the closest gaps
// probed with it: 0.41 + 0.005 is still ahead of the second attempt at 0.42.
constexpr double kEpsilon = 0.005;
// Every attempt of a change has run by then.
constexpr double kChangeOver = 2.0;

// Virtual times are sums of delays such as 0.02 + 0.12 + 0.02, which do not add up exactly in
// binary, so they are compared within a microsecond. That is still far tighter than any gap
// between two pipeline steps.
MATCHER_P(NearTime, expected, "") { return std::abs(arg - expected) < 1e-6; }

class PipelineTest : public ControllerTest {
 protected:
  // Reads through the controller, so it can be used only while a test still holds one.
  const platform::TextField& status() const { return *controller->statusLabel; }
};

// --- one change, end to end ---

struct RuleCase {
  // Becomes the suffix of the generated test name, so it must be unique within the suite and made
  // of letters, digits or underscores.
  const char* name;
  const char* bundleID;
  bool sourcesListed;  // false: the settings window never listed them
  const char* source;
  // Expected text of both recentOutcome and the status line once the change is verified.
  const char* outcome;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure.
// Without it the parameter would be dumped as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RuleSourceTest : public PipelineTest, public ::testing::WithParamInterface<RuleCase> {};

// Walks one change past its two boundaries, the first attempt at 0.14 and the verification at
// 0.41, by stopping 0.005 s before and after them, then lets the remaining attempts run to show
// that they add nothing.
TEST_P(RuleSourceTest, FrontApplicationTypesWithItsRuleSourceOnceVerified) {
  const RuleCase& c = GetParam();
  storeConfiguration(withTraditionalFinder());
  launch();
  // Empties the list after launch. The switch must still succeed, because only the text depends on
  // the list: the outcome then shows the identifier in place of the source's name.
  if (!c.sourcesListed) controller->sources.clear();
  activate(c.bundleID);

  runUntil(kFirstAttempt - kEpsilon);
  EXPECT_EQ(current(), kABC) << "nothing is selected before the first attempt";
  // At 0.405 the refresh has been under way since 0.14 and the focus went back at 0.29, but
  // success may not be recorded on the strength of the selection alone, so the outcome is still
  // the waiting text.
  runUntil(kVerified - kEpsilon);
  EXPECT_THAT(controller->testEvents, IsEmpty()) << "not verified before the refresh ends";
  EXPECT_EQ(controller->recentOutcome, "等待应用切换");

  runUntil(kVerified + kEpsilon);
  EXPECT_EQ(typingIn(c.bundleID), c.source);
  // Equal generations mark this change as verified. The attempts at 0.42, 0.82 and 1.32 rely on
  // that to leave a source that is in place alone.
  EXPECT_EQ(controller->synchronizedGeneration, controller->activationGeneration);
  EXPECT_EQ(controller->recentOutcome, c.outcome);
  EXPECT_EQ(status().stringValue(), c.outcome);
  EXPECT_EQ(status().textColor(), platform::Color::secondaryLabelColor());
  EXPECT_EQ(status().toolTip(), std::string("系统报告的输入源：") + c.source);
  EXPECT_THAT(controller->testEvents,
              ElementsAre(TestEvent{{"app", c.bundleID}, {"expected", c.source}, {"actual", c.source}}));

  // The later attempts find the change verified and the source in place.
  runUntil(kChangeOver);
  // The refresh brings this program to the front at 0.14 and the notification of it is logged 0.02
  // s later, so the single entry is expected at 0.16. A repeat by the second attempt would add one
  // at 0.44.
  EXPECT_THAT(selfActivations(), ElementsAre(NearTime(kFirstAttempt + kLatency))) << "exactly one refresh";
  EXPECT_EQ(controller->testEvents.size(), 1u);
  EXPECT_EQ(typingIn(c.bundleID), c.source);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RuleSourceTest,
    ::testing::Values(RuleCase{"TraditionalRule", kFinder, true, kTraditional, "Finder → 繁体拼音"},
                      RuleCase{"NoRuleGetsSimplified", kWeChat, true, kSimplified, "微信 → 简体拼音"},
                      RuleCase{"SourcesNeverListed", kFinder, false, kTraditional,
                               "Finder → 未启用 · com.apple.inputmethod.TCIM.Pinyin"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PipelineTest, ApplicationWithoutANameIsNamedByItsBundleIdentifier) {
  const auto nameless = desktop().launchApplication({0, "com.example.Nameless", std::nullopt});
  launch();
  // Activated by process identifier, since this application is not one of the fixture's known
  // bundle identifiers.
  activatePID(nameless);
  runUntil(kVerified + kEpsilon);
  EXPECT_EQ(desktop().effectiveSourceID(nameless), kSimplified);
  EXPECT_EQ(controller->recentOutcome, "com.example.Nameless → 简体拼音");
}

TEST_F(PipelineTest, ApplicationWithoutABundleIdentifierSwitchesNothingAndLeavesTheStatusLine) {
  const auto helper = desktop().launchApplication({0, std::nullopt, "Helper"});
  launch();
  // The user picks another source: a status line update would show it in the tooltip.
  ASSERT_EQ(desktop().selectInputSourceByID(kSimplified), 0);
  const std::string text = status().stringValue(), tooltip = status().toolTip();
  const auto colour = status().textColor();
  const auto previousExternal = controller->lastExternalApp;

  activatePID(helper);
  // At 0.1 the notification from 0.02 has been handled and no attempt was due before 0.14, so the
  // generation read next is the one this activation left behind.
  runUntil(0.1);
  const auto generation = controller->activationGeneration;
  runUntil(kChangeOver);
  // The process is remembered although nothing is done for it. If it were not, each timer tick
  // would see an unknown front application and take up the same change again.
  EXPECT_EQ(controller->lastObservedPID, helper);
  EXPECT_EQ(controller->activationGeneration, generation) << "the timer does not take it up again";
  // The user's own selection above does not count here: the counter stays at zero after it, so it
  // reflects the requests made by the program.
  EXPECT_EQ(desktop().selectCallCount(), 0u);
  EXPECT_THAT(selfActivations(0), IsEmpty()) << "no refresh";
  EXPECT_EQ(status().stringValue(), text);
  EXPECT_EQ(status().toolTip(), tooltip);
  EXPECT_EQ(status().textColor(), colour);
  // An application without a bundle identifier does not replace the last external application,
  // which still names the one from before.
  ASSERT_TRUE(previousExternal);
  ASSERT_TRUE(controller->lastExternalApp);
  EXPECT_EQ(controller->lastExternalApp->processIdentifier(), previousExternal->processIdentifier());
}

// Where the system posts a notification for each window brought forward
// (the real session: input methods keep a context per window), another
// window of the application in front is a change of its own, switched in
// that window even though the source read still shows the first window's
// method; a copy without the mark, for the change already verified, is not.
// During a refresh (handed back, not yet verified) it abandons the refresh
// for the first window and starts one for this window.
struct SameApplicationCase {
  const char* name;
  bool anotherWindow;
  double postedAt;  // after the activation
  std::size_t refreshes;
};
void PrintTo(const SameApplicationCase& c, std::ostream* os) { *os << c.name; }
class SameApplicationNotificationTest : public PipelineTest,
                                        public ::testing::WithParamInterface<SameApplicationCase> {};

TEST_P(SameApplicationNotificationTest, OnlyAnotherWindowIsAChange) {
  const auto& c = GetParam();
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  runUntil(c.postedAt);
  const auto generation = controller->activationGeneration;
  platform::Notification notification{platform::NSWorkspaceDidActivateApplicationNotification,
                                      {{platform::NSWorkspaceApplicationKey, app(kFinder)}}};
  if (c.anotherWindow) notification.userInfo.emplace(platform::WorkspaceFrontWindowChangedKey, true);
  platform::Workspace::sharedWorkspace().notificationCenter().postNotification(notification);
  EXPECT_EQ(controller->activationGeneration, generation + (c.anotherWindow ? 1 : 0));
  runUntil(c.postedAt + kChangeOver);
  EXPECT_EQ(selfActivations().size(), c.refreshes);
  EXPECT_EQ(desktop().frontPID(), pidOf(kFinder));
  EXPECT_EQ(typingIn(kFinder), kTraditional);
  EXPECT_EQ(controller->synchronizedGeneration, controller->activationGeneration);
  EXPECT_EQ(controller->lastError, "");
}

INSTANTIATE_TEST_SUITE_P(
    Notifications, SameApplicationNotificationTest,
    ::testing::Values(SameApplicationCase{"LateCopyAfterTheVerifiedChange", false, kChangeOver, 1},
                      SameApplicationCase{"AnotherWindowAfterTheVerifiedChange", true, kChangeOver, 2},
                      SameApplicationCase{"AnotherWindowBeforeTheRefreshVerifies", true, kVerified - 0.06, 2}),
    [](const auto& row) { return std::string(row.param.name); });

// Posts two malformed notifications straight to the center, one with no user info and one whose
// application entry is a string. Both must be dropped before they touch the generation or the
// observed process.
TEST_F(PipelineTest, ActivationNotificationWithoutARunningApplicationIsIgnored) {
  launch();
  const auto generation = controller->activationGeneration;
  auto& center = platform::Workspace::sharedWorkspace().notificationCenter();
  platform::Notification missing{platform::NSWorkspaceDidActivateApplicationNotification, {}};
  platform::Notification wrongKind = missing;
  wrongKind.userInfo[platform::NSWorkspaceApplicationKey] = std::string(kFinder);
  for (const auto& notification : {missing, wrongKind}) center.postNotification(notification);
  // Two seconds cover several ticks of the 0.5 s timer as well as every attempt a wrongly started
  // change would make.
  advance(kChangeOver);
  EXPECT_EQ(controller->activationGeneration, generation);
  EXPECT_EQ(controller->lastObservedPID, ownPID());
}

// --- changes that supersede each other ---

struct RapidCase {
  const char* name;
  // In activation order. The last entry is the one expected to be switched.
  std::vector<const char*> fronts;  // 0.05 s apart
  const char* switched;
  const char* source;
  // An application that was in front for a moment and must keep the source it had.
  const char* untouched;
};

void PrintTo(const RapidCase& c, std::ostream* os) { *os << c.name; }

class RapidChangeTest : public PipelineTest, public ::testing::WithParamInterface<RapidCase> {};

// The fronts change before any first attempt is due, so each change is superseded while its
// attempts are still pending. Times are measured from the last activation, which is why the one
// refresh appears at 0.16.
TEST_P(RapidChangeTest, OnlyTheLastChangeWithinTheFirstAttemptActs) {
  const RapidCase& c = GetParam();
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(c.fronts[0]);
  const auto firstChangeLastAttempt = controller->activationWork;
  for (std::size_t i = 1; i < c.fronts.size(); ++i) {
    // 0.05 s is longer than the 0.02 s latency, so each change is noticed, and shorter than the
    // 0.14 s to an attempt. With Finder, Safari, Finder at 0, 0.05 and 0.10, the first Finder
    // attempt would fall at 0.14, when Finder is in front again, yet the refresh has to wait until
    // 0.24.
    advance(0.05);
    activate(c.fronts[i]);
  }
  runUntil(kChangeOver);
  ASSERT_TRUE(firstChangeLastAttempt);
  EXPECT_TRUE(firstChangeLastAttempt->isCancelled());
  // The first change's attempts do nothing, even when its application is back
  // in front when they run: the one refresh belongs to the last change.
  EXPECT_THAT(selfActivations(), ElementsAre(NearTime(kFirstAttempt + kLatency)));
  EXPECT_THAT(eventApps(), ElementsAre(c.switched));
  EXPECT_EQ(typingIn(c.switched), c.source);
  EXPECT_EQ(typingIn(c.untouched), kABC);
  EXPECT_EQ(controller->lastError, "");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RapidChangeTest,
    ::testing::Values(RapidCase{"SecondApplication", {kFinder, kSafari}, kSafari, kSimplified, kFinder},
                      RapidCase{"BackToTheFirst", {kFinder, kSafari, kFinder}, kFinder, kTraditional, kSafari}),
    [](const auto& row) { return std::string(row.param.name); });

// --- the refresh's own activations ---

struct OwnActivationCase {
  const char* name;
  // Together with the tick interval this decides whether a tick lands while this program is in
  // front.
  double activateAt;  // virtual time; the timer ticks every 0.5 s from launch
  bool tickWhileSyncWindowInFront;
  bool syncWindowNotificationLost;
};

void PrintTo(const OwnActivationCase& c, std::ostream* os) { *os << c.name; }

class OwnActivationTest : public PipelineTest, public ::testing::WithParamInterface<OwnActivationCase> {};

// A refresh brings this program to the front and then Finder again. Neither step may count as a
// front change, whether it is reported by a notification or discovered by the timer, or each
// refresh would start another one.
TEST_P(OwnActivationTest, RefreshActivationsStartNoGeneration) {
  const OwnActivationCase& c = GetParam();
  storeConfiguration(withTraditionalFinder());
  launch();
  advance(c.activateAt - now());
  activate(kFinder);
  // Waits for Finder's own notification at 0.02, so that the generation is already Finder's and
  // the loss armed next hits the refresh's activation of this program instead.
  runUntil(kLatency + kEpsilon);
  const auto generation = controller->activationGeneration;
  if (c.syncWindowNotificationLost) desktop().loseActivationNotifications(1);

  runUntil(kFirstAttempt + 0.15 - kEpsilon);
  ASSERT_EQ(desktop().frontPID(), ownPID()) << "the sync window is in front";
  // The first tick after activateAt; the small addend pushes a tick that falls exactly on it to
  // the next one. For 1.8 this gives ceil(3.6) * 0.5 = 2.0, inside the window from 1.94 to 2.09.
  // For 1.5 it gives ceil(3.000000001) * 0.5 = 2.0, well after the window from 1.64 to 1.79.
  const double nextTick = std::ceil(c.activateAt / 0.5 + 1e-9) * 0.5;
  ASSERT_EQ(nextTick > mark + kFirstAttempt && nextTick < mark + kFirstAttempt + 0.15, c.tickWhileSyncWindowInFront)
      << "the case's timing";

  runUntil(kChangeOver);
  EXPECT_EQ(controller->activationGeneration, generation);
  EXPECT_EQ(controller->synchronizedGeneration, generation);
  // The observed process must stay Finder even when a tick saw this program in front. Otherwise
  // the hand-back would look like a new change to Finder.
  EXPECT_EQ(controller->lastObservedPID, pidOf(kFinder));
  EXPECT_THAT(activatedPIDsSince(kFirstAttempt + 0.15), ElementsAre(pidOf(kFinder))) << "the hand-back";
  EXPECT_THAT(eventApps(), ElementsAre(kFinder));
  EXPECT_EQ(typingIn(kFinder), kTraditional);
}

INSTANTIATE_TEST_SUITE_P(Refresh, OwnActivationTest,
                         ::testing::Values(OwnActivationCase{"Notifications", 1.5, false, false},
                                           OwnActivationCase{"TimerTickWhileSyncWindowInFront", 1.8, true, false},
                                           OwnActivationCase{"TimerSeesSyncWindowWhoseNotificationIsLost", 1.8, true,
                                                             true}),
                         [](const auto& row) { return std::string(row.param.name); });

struct ThirdAppCase {
  const char* name;
  bool notificationLost;  // then the hand-back finds it and the timer takes it up
  // With the notification it is 0.2 + 0.02 = 0.22. Without it nothing is noticed until the
  // hand-back at 0.14 + 0.15 = 0.29 looks at who is in front.
  double cancelledAt;     // Safari comes to the front at 0.2
};

void PrintTo(const ThirdAppCase& c, std::ostream* os) { *os << c.name; }

class ThirdApplicationTest : public PipelineTest, public ::testing::WithParamInterface<ThirdAppCase> {};

TEST_P(ThirdApplicationTest, ThirdApplicationDuringARefreshCancelsIt) {
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  // 0.2 lies between the start of the refresh at 0.14 and its hand-back at 0.29, so the refresh
  // still has the focus to give back.
  runUntil(0.2);
  ASSERT_TRUE(controller->sessionSwitcher->isRefreshing());
  const ThirdAppCase& c = GetParam();
  if (c.notificationLost) desktop().loseActivationNotifications(1);
  // Goes to the desktop directly instead of through activate(), which would restart the clock. All
  // times in this test stay relative to Finder's activation.
  ASSERT_TRUE(desktop().activate(pidOf(kSafari)));

  runUntil(c.cancelledAt - kEpsilon);
  EXPECT_TRUE(controller->sessionSwitcher->isRefreshing());
  runUntil(c.cancelledAt + kEpsilon);
  EXPECT_FALSE(controller->sessionSwitcher->isRefreshing());
  ASSERT_TRUE(controller->sessionSwitcher->panel);
  EXPECT_FALSE(controller->sessionSwitcher->panel->isVisible());
  // Cancelling must leave the focus where the user put it. Handing it back as a normal refresh
  // does would pull the user out of Safari.
  EXPECT_EQ(desktop().frontPID(), pidOf(kSafari)) << "the focus is not handed back to Finder";

  // Later than usual because a lost notification is made good by a tick. That tick comes within
  // 0.5 s of the cancellation at 0.29, and the last attempt 1.3 s after it, so by about 2.09 at
  // the latest.
  runUntil(2.5);
  EXPECT_THAT(activatedPIDsSince(0.2), Not(Contains(pidOf(kFinder))));
  EXPECT_EQ(typingIn(kFinder), kABC) << "Finder's refresh never completed";
  EXPECT_THAT(eventApps(), ElementsAre(kSafari)) << "Safari's own attempts followed";
  EXPECT_EQ(typingIn(kSafari), kSimplified);
  EXPECT_EQ(controller->lastError, "") << "a cancelled refresh reports nothing";
}

INSTANTIATE_TEST_SUITE_P(Refresh, ThirdApplicationTest,
                         ::testing::Values(ThirdAppCase{"Notified", false, 0.2 + kLatency},
                                           ThirdAppCase{"NotificationLost", true, kFirstAttempt + 0.15}),
                         [](const auto& row) { return std::string(row.param.name); });

// The user goes Finder → Safari → Finder faster than the notifications
// arrive, just before Finder's first attempt: Safari's notification comes
// during Finder's refresh, when Safari is no longer in front. It must not
// cancel the refresh, or this program keeps the focus and Finder is never
// switched.
TEST_F(PipelineTest, StaleNotificationDuringARefreshLeavesItRunning) {
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  // Finder's notification arrives at 0.02, its first attempt runs at 0.14.
  runUntil(0.125);
  // Safari's notification is now due at 0.145 and the one for the return to Finder at 0.15, both
  // just after Finder's attempt at 0.14.
  ASSERT_TRUE(desktop().activate(pidOf(kSafari)));
  runUntil(0.13);
  ASSERT_TRUE(desktop().activate(pidOf(kFinder)));
  // Falls in the 0.005 s between the attempt at 0.14 and Safari's stale notification at 0.145, so
  // the refresh is seen running before that notification can affect it.
  runUntil(0.142);
  ASSERT_TRUE(controller->sessionSwitcher->isRefreshing()) << "Finder's attempt found Finder in front";

  runUntil(2.0);
  EXPECT_EQ(desktop().frontPID(), pidOf(kFinder)) << "the focus went back to Finder";
  EXPECT_EQ(typingIn(kFinder), kTraditional);
  EXPECT_THAT(eventApps(), ElementsAre(kFinder));
  EXPECT_EQ(controller->lastError, "");
}

TEST_F(PipelineTest, SettingsWindowInFrontDropsThePendingAttempts) {
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  runUntil(0.05);
  // Brings this program to the front at 0.05, before the first attempt at 0.14, with the
  // notification following at 0.07.
  controller->showSettings();
  runUntil(0.1);
  const auto generation = controller->activationGeneration;

  runUntil(kChangeOver);
  EXPECT_EQ(controller->lastObservedPID, ownPID());
  // Showing the settings window changes the observed process but not the last external
  // application, which still tells which application the user was working in.
  ASSERT_TRUE(controller->lastExternalApp);
  EXPECT_EQ(controller->lastExternalApp->processIdentifier(), pidOf(kFinder));
  EXPECT_EQ(controller->activationGeneration, generation) << "nor does the timer start one for this program";
  // The attempts find another application in front than the one they were scheduled for, so they
  // must not select a source on its behalf.
  EXPECT_EQ(desktop().selectCallCount(), 0u);
  EXPECT_EQ(typingIn(kFinder), kABC);
  EXPECT_THAT(controller->testEvents, IsEmpty());

  // The next application switches as usual.
  activate(kFinder);
  runUntil(kVerified + kEpsilon);
  EXPECT_EQ(typingIn(kFinder), kTraditional);
}

struct SupersededCase {
  const char* name;
  // Changes the fields directly. Going through toggleEnabled() would also end the running refresh
  // and hand back the focus, and then there would be no late result to reject.
  std::function<void(AppDelegate&)> supersede;  // in memory, as a scripted run does
};

void PrintTo(const SupersededCase& c, std::ostream* os) { *os << c.name; }

class SupersededRefreshTest : public PipelineTest, public ::testing::WithParamInterface<SupersededCase> {};

// Here the refresh is not cancelled. It runs to its end and switches Finder, but its result
// belongs to a change that no longer counts, so no event, outcome or synchronized generation may
// come from it.
TEST_P(SupersededRefreshTest, RefreshResultOfASupersededChangeRecordsNothing) {
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  runUntil(0.2);
  ASSERT_TRUE(controller->sessionSwitcher->isRefreshing());
  GetParam().supersede(*controller);

  runUntil(kChangeOver);
  EXPECT_EQ(typingIn(kFinder), kTraditional) << "the refresh itself ran to its end";
  EXPECT_THAT(controller->testEvents, IsEmpty());
  EXPECT_FALSE(controller->synchronizedGeneration);
  EXPECT_EQ(controller->recentOutcome, "等待应用切换");
  EXPECT_THAT(selfActivations(), ElementsAre(NearTime(kFirstAttempt + kLatency))) << "the later attempts are stale";
}

INSTANTIATE_TEST_SUITE_P(
    Refresh, SupersededRefreshTest,
    ::testing::Values(SupersededCase{"GenerationMovedOn", [](AppDelegate& c) { c.activationGeneration += 1; }},
                      SupersededCase{"Paused", [](AppDelegate& c) { c.config.enabled = false; }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PipelineTest, DelayedWorkDoesNothingOnceTheControllerIsGone) {
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  runUntil(0.2);  // attempts pending, a refresh in flight
  ASSERT_TRUE(controller->sessionSwitcher->isRefreshing());
  std::weak_ptr<AppDelegate> gone = controller;
  // Drops the fixture's reference while attempts and the hand-back are still queued. The weak
  // pointer expires at once only if none of that queued work owns the controller.
  controller.reset();
  EXPECT_TRUE(gone.expired()) << "nothing the program scheduled keeps it alive";

  runUntil(kChangeOver);
  // The queue still fires at 0.29, 0.42, 0.82 and 1.32, so each piece of work has to notice that
  // its controller is gone and return.
  EXPECT_THAT(activatedPIDsSince(0.2), IsEmpty()) << "no hand-back, no later refresh";
  EXPECT_EQ(typingIn(kFinder), kABC);
}

// --- paused, wake-ups, failures ---

TEST_F(PipelineTest, PausedSchedulesNothingAndResumingAppliesTheFrontRule) {
  storeConfiguration(withTraditionalFinder());
  launch();
  controller->toggleEnabled();  // the menu's pause item
  ASSERT_FALSE(controller->config.enabled);
  EXPECT_EQ(controller->pauseButton->state(), 0);

  // The user picks a source from the menu bar; a change refreshes the status line.
  ASSERT_EQ(desktop().selectInputSourceByID(kTraditional), 0);
  activate(kFinder);
  runUntil(kChangeOver);
  EXPECT_EQ(status().stringValue(), "已暂停");
  EXPECT_EQ(status().textColor(), platform::Color::secondaryLabelColor());
  EXPECT_EQ(status().toolTip(), std::string("系统报告的输入源：") + kTraditional);
  EXPECT_EQ(desktop().selectCallCount(), 0u);
  EXPECT_THAT(selfActivations(0), IsEmpty());
  // Finder's rule asks for this same source, so it is the zero selection count above that shows
  // the user's choice, not the program, put it there.
  EXPECT_EQ(typingIn(kFinder), kTraditional) << "as the user left it";
  ASSERT_TRUE(controller->lastExternalApp);
  EXPECT_EQ(controller->lastExternalApp->processIdentifier(), pidOf(kFinder));
  // While paused, notifications still update the observed process and the last external
  // application. Only the switching stops.
  EXPECT_EQ(controller->lastObservedPID, pidOf(kFinder));

  // A change the notification missed: the timer does nothing while paused.
  const auto generation = controller->activationGeneration;
  // With the next notification lost, the timer is the one remaining way to learn of Safari. While
  // paused it must leave even the observed process at Finder.
  desktop().loseActivationNotifications(1);
  activate(kSafari);
  runUntil(kChangeOver);
  EXPECT_EQ(controller->activationGeneration, generation);
  EXPECT_EQ(controller->lastObservedPID, pidOf(kFinder));
  EXPECT_EQ(controller->lastExternalApp->processIdentifier(), pidOf(kFinder));

  // Choosing the menu item leaves the application in front: its rule applies at once.
  controller->toggleEnabled();
  markNow();
  EXPECT_EQ(controller->pauseButton->state(), 1);
  // Resuming starts the attempts directly, so no notification latency applies: the first runs at
  // 0.12 and verifies 0.27 later, at 0.39.
  runUntil(0.12 + kRefreshLength + kEpsilon);
  EXPECT_EQ(typingIn(kSafari), kSimplified);
  EXPECT_EQ(status().stringValue(), "Safari → 简体拼音");
  activate(kFinder);
  runUntil(kVerified + kEpsilon);
  EXPECT_EQ(typingIn(kFinder), kTraditional);
}

// The click comes from this program's own window, so the front application is not the one to
// switch. Resuming falls back to the last external application, whose attempts then find the
// settings window in front and do nothing.
TEST_F(PipelineTest, SwitchInTheSettingsWindowPausesAndResumes) {
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  runUntil(kChangeOver);
  controller->showSettings();
  // Lets the notification for the settings window arrive, so the clicks happen with this program
  // already observed as the front application.
  advance(0.1);

  ASSERT_TRUE(controller->pauseButton->performClick());  // off
  EXPECT_FALSE(controller->config.enabled);
  EXPECT_EQ(status().stringValue(), "已暂停");
  EXPECT_FALSE(controller->monitoringActivity);
  // Reads the stored bytes back, because the switch must save the pause and not just change it in
  // memory.
  const auto stored = Configuration::decodeJSON(*storedBytes());
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->enabled);

  ASSERT_TRUE(controller->pauseButton->performClick());  // on
  EXPECT_TRUE(controller->config.enabled);
  EXPECT_TRUE(controller->monitoringActivity);
  EXPECT_EQ(controller->lastObservedPID, pidOf(kFinder)) << "Finder, the last application worked on, is taken up";
  markNow();
  runUntil(kChangeOver);
  EXPECT_THAT(selfActivations(0), IsEmpty()) << "with the settings window in front its attempts do nothing";
  EXPECT_EQ(controller->lastObservedPID, ownPID()) << "the timer took up this program";

  activate(kSafari);
  runUntil(kVerified + kEpsilon);
  EXPECT_EQ(typingIn(kSafari), kSimplified) << "switching works from the next activation on";
}

class WakeTest : public PipelineTest, public ::testing::WithParamInterface<void (platform::Desktop::*)()> {};

TEST_P(WakeTest, WakeUpRefreshesTheSameApplicationAgain) {
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  runUntil(kChangeOver);
  ASSERT_THAT(eventApps(), ElementsAre(kFinder));
  const auto generation = controller->activationGeneration;

  (desktop().*GetParam())();
  markNow();
  runUntil(0.12 + kRefreshLength + kEpsilon);
  // A wake-up counts as a new change to the same application. Keeping the old generation would
  // leave it marked as verified, and its attempts would skip a source that looks in place.
  EXPECT_EQ(controller->activationGeneration, generation + 1);
  EXPECT_EQ(controller->synchronizedGeneration, generation + 1);
  // The attempt runs 0.12 after the wake-up and the notification of this program's activation
  // follows 0.02 later, hence 0.14.
  EXPECT_THAT(selfActivations(0), ElementsAre(NearTime(0.12 + kLatency))) << "refreshed although in place";
  EXPECT_THAT(eventApps(), ElementsAre(kFinder, kFinder));
  EXPECT_EQ(typingIn(kFinder), kTraditional);
}

INSTANTIATE_TEST_SUITE_P(Notifications, WakeTest,
                         ::testing::Values(&platform::Desktop::postWake, &platform::Desktop::postSessionDidBecomeActive),
                         [](const auto& row) { return row.index == 0 ? "Wake" : "SessionDidBecomeActive"; });

struct FailureCase {
  const char* name;
  // Safari has no rule of its own, so it asks for this source. Changing it makes Safari fail or
  // succeed while Finder's rule stays the same.
  const char* simplifiedID;
  std::function<void(platform::Desktop&)> fault;
  const char* error;
  int selectCalls;  // how often the system was asked; -1: not checked
  // Removes the cause before the wake-up. It is empty for the refused selections, since the four
  // attempts have used up the four refusals.
  std::function<void(platform::Desktop&)> repair;
  const char* recoveredOutcome;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public PipelineTest, public ::testing::WithParamInterface<FailureCase> {};

// Finder succeeds first so that there is an earlier outcome to keep. Safari then fails in all its
// attempts, and a wake-up after the repair must clear the error and its red colour.
TEST_P(FailureTest, FailedRefreshesShowTheErrorUntilASuccess) {
  const FailureCase& c = GetParam();
  Configuration configuration = withTraditionalFinder();
  configuration.simplifiedID = c.simplifiedID;
  storeConfiguration(configuration);
  launch();
  activate(kFinder);
  runUntil(kChangeOver);
  ASSERT_EQ(controller->recentOutcome, "Finder → 繁体拼音");

  c.fault(desktop());
  // The earlier switch to Finder also made requests, so only the difference from here belongs to
  // Safari's attempts.
  const auto selectsBefore = desktop().selectCallCount();
  activate(kSafari);
  runUntil(kChangeOver);  // all four attempts have failed
  if (c.selectCalls >= 0) {
    EXPECT_EQ(desktop().selectCallCount() - selectsBefore, std::size_t(c.selectCalls));
  }
  EXPECT_EQ(controller->lastError, c.error);
  EXPECT_EQ(status().stringValue(), c.error);
  EXPECT_EQ(status().textColor(), platform::Color::systemRedColor());
  EXPECT_EQ(controller->recentOutcome, "Finder → 繁体拼音") << "the previous success is kept";
  EXPECT_THAT(eventApps(), ElementsAre(kFinder));
  EXPECT_NE(typingIn(kSafari), c.simplifiedID) << "the error is true: Safari did not switch";

  c.repair(desktop());
  // A wake-up starts a new set of attempts without another front change, because those of Safari's
  // activation are spent by now.
  desktop().postWake();
  markNow();
  runUntil(0.12 + kRefreshLength + kEpsilon);
  EXPECT_EQ(typingIn(kSafari), c.simplifiedID);
  EXPECT_EQ(controller->lastError, "");
  EXPECT_EQ(status().stringValue(), c.recoveredOutcome);
  EXPECT_EQ(status().textColor(), platform::Color::secondaryLabelColor());
}

// The cases fail at different stages. Refused selections reach the system once per attempt, four
// in total. A source that is not enabled is rejected before the system is asked, so the count is
// 0. When this program cannot come to the front, the selection does not hold and the number of
// requests is left unchecked.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    ::testing::Values(
        FailureCase{"SystemRefuses", kSimplified, [](platform::Desktop& d) { d.refuseSelections(-50, 4); },
                    "系统拒绝切换输入法（-50）。", 4, [](platform::Desktop&) {}, "Safari → 简体拼音"},
        FailureCase{"SourceNotEnabled", kZhuyin, [](platform::Desktop&) {},
                    "输入法未启用：com.apple.inputmethod.TCIM.Zhuyin。请先在系统设置 → 键盘 → 输入法中添加对应输入法。",
                    0, [](platform::Desktop& d) { d.setInputSourceEnabled(kZhuyin, true); },
                    "Safari → 未启用 · com.apple.inputmethod.TCIM.Zhuyin"},
        FailureCase{"SourceDidNotHold", kSimplified, [](platform::Desktop& d) { d.setSelfActivationRefused(true); },
                    "输入会话刷新后输入源未保持，请重试。", -1,
                    [](platform::Desktop& d) { d.setSelfActivationRefused(false); }, "Safari → 简体拼音"}),
    [](const auto& row) { return std::string(row.param.name); });

// --- later in a change ---

class ChangedBackTest : public PipelineTest, public ::testing::WithParamInterface<const char*> {};

// A change that was verified once can still drift. The attempt at 0.82 must compare the actual
// source with the wanted one, and not rely on the recorded generation alone.
TEST_P(ChangedBackTest, SourceChangedBackByTheApplicationIsPutRightByTheNextAttempt) {
  const std::string other = GetParam();
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  // 0.6 lies between the attempts at 0.42 and 0.82, so the source is changed back after
  // verification and stays wrong until the third attempt.
  platform::MainQueue::main().asyncAfter(0.6, [this, other] {
    // Finder selects another source itself, the way the user would.
    ASSERT_EQ(desktop().selectInputSourceByID(other), 0);
  });
  runUntil(0.8 + kLatency - kEpsilon);
  ASSERT_EQ(current(), other) << "changed back, and the verified change has not noticed yet";

  // The third attempt at 0.82 starts a full refresh, which verifies at 0.82 + 0.27 = 1.09.
  runUntil(0.8 + kLatency + kRefreshLength + kEpsilon);
  EXPECT_EQ(current(), kTraditional);
  EXPECT_EQ(typingIn(kFinder), kTraditional);
  // The repair records a second event for the same application, while the generation stays that of
  // the one change.
  EXPECT_THAT(eventApps(), ElementsAre(kFinder, kFinder));
  EXPECT_EQ(controller->synchronizedGeneration, controller->activationGeneration);
}

INSTANTIATE_TEST_SUITE_P(Sources, ChangedBackTest, ::testing::Values(kABC, kSimplified),
                         [](const auto& row) { return row.index == 0 ? "ToALayout" : "ToAnotherInputMethod"; });

TEST_F(PipelineTest, TestEventsKeepTheTwentyMostRecent) {
  storeConfiguration(withTraditionalFinder());
  launch();
  const std::vector<const char*> cycle = {kFinder, kSafari, kDiscord, kWeChat, kTerminal};
  std::vector<TestEvent> made;
  // One more than the limit, so exactly one event has to be dropped.
  for (std::size_t i = 0; i < 21; ++i) {
    const char* bundleID = cycle[i % cycle.size()];
    const char* source = i % cycle.size() == 0 ? kTraditional : kSimplified;
    activate(bundleID);
    // Past the verification at 0.41, so each change has recorded its event, and before the attempt
    // at 0.82, which the next activation supersedes.
    runUntil(0.6);
    made.push_back(TestEvent{{"app", bundleID}, {"expected", source}, {"actual", source}});
    ASSERT_EQ(controller->testEvents.size(), std::min<std::size_t>(made.size(), kMaxTestEvents)) << "event " << i;
  }
  // Also fixes the order, oldest first. Discarding the newest event instead would leave a list
  // that starts with Finder rather than Safari.
  EXPECT_THAT(controller->testEvents, ElementsAreArray(made.begin() + 1, made.end())) << "the first one dropped";
}

}  // namespace
}  // namespace velquin::testing

namespace velquin::testing {
namespace {

// --- the refresh and the user's focus ---

class NotificationLatencyTest : public PipelineTest, public ::testing::WithParamInterface<double> {};

// However late the system posts the activation notifications, the refresh's
// own two activations are no front change: one change, one refresh.
TEST_P(NotificationLatencyTest, OneChangeRefreshesOnce) {
  storeConfiguration(withTraditionalFinder());
  launch();
  desktop().setActivationNotificationLatency(GetParam());
  activate(kFinder);
  // Long enough for the slowest latency of 1.0 s and for any refresh that a late notification
  // might wrongly start, including one that keeps repeating.
  runUntil(8.0);
  EXPECT_EQ(desktop().frontPID(), pidOf(kFinder));
  EXPECT_EQ(selfActivations().size(), 1u) << "one refresh took the focus";
  EXPECT_THAT(eventApps(), ElementsAre(kFinder));
  EXPECT_EQ(typingIn(kFinder), kTraditional);
  EXPECT_EQ(controller->lastError, "");
}

// The values straddle the steps of a refresh. At 0.12 this program's activation is reported before
// the hand-back 0.15 s in, at 0.2 between the hand-back and the verification at 0.27, and from
// 0.35 on after the refresh has ended.
INSTANTIATE_TEST_SUITE_P(Latencies, NotificationLatencyTest, ::testing::Values(0.0, 0.12, 0.2, 0.35, 0.6, 1.0));

// The hand-back's notification arrives after the verification, when the
// application has already selected a source of its own: still no change, or
// every hand-back would start the next refresh, for ever.
TEST_F(PipelineTest, ALateHandBackNotificationIsNoChangeAfterTheApplicationsOwnSelection) {
  storeConfiguration(withTraditionalFinder());
  launch();
  desktop().setActivationNotificationLatency(0.35);  // the hand-back of 0.29 is notified at 0.64
  desktop().overrideSourceAfterActivation(kFinder, 0.3, kABC);
  activate(kFinder);
  runUntil(8.0);
  // One refresh per attempt that found the source changed back, at most.
  EXPECT_LE(selfActivations().size(), 4u) << "a hand-back's notification started a change";
  EXPECT_EQ(desktop().frontPID(), pidOf(kFinder));
}

// Pausing while a refresh has taken the focus gives it back to the user's
// application, through either control.
struct PauseControl {
  const char* name;
  std::function<void(AppDelegate&)> pause;
};
void PrintTo(const PauseControl& c, std::ostream* os) { *os << c.name; }
class PauseDuringRefreshTest : public PipelineTest, public ::testing::WithParamInterface<PauseControl> {};

TEST_P(PauseDuringRefreshTest, TheFocusGoesBackToTheUsersApplication) {
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  // 0.19 is after the refresh took the focus at 0.14 and before its own hand-back at 0.29.
  runUntil(kFirstAttempt + 0.05);
  ASSERT_EQ(desktop().frontPID(), ownPID()) << "the refresh holds the focus";
  GetParam().pause(*controller);
  EXPECT_FALSE(controller->config.enabled);
  // Checked without advancing time: the pause itself ends the refresh and returns the focus, and
  // does not leave that to queued work.
  EXPECT_FALSE(controller->sessionSwitcher->isRefreshing());
  EXPECT_EQ(desktop().frontPID(), pidOf(kFinder));
  runUntil(kChangeOver);
  EXPECT_EQ(desktop().frontPID(), pidOf(kFinder));
  // Exactly one activation: the hand-back queued for 0.29 must not bring Finder to the front a
  // second time.
  EXPECT_THAT(activatedPIDsSince(kFirstAttempt + 0.05), ElementsAre(pidOf(kFinder)));
  EXPECT_THAT(controller->testEvents, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Controls, PauseDuringRefreshTest,
    ::testing::Values(PauseControl{"MenuItem", [](AppDelegate& c) { c.toggleEnabled(); }},
                      PauseControl{"SettingsSwitch",
                                   [](AppDelegate& c) {
                                     c.pauseButton->setState(0);
                                     c.checkboxChanged();
                                   }}),
    [](const auto& row) { return std::string(row.param.name); });

// The user opens the settings window while a refresh holds the focus: the
// window stays in front and the refresh ends without an error.
TEST_F(PipelineTest, SettingsWindowOpenedDuringARefreshKeepsTheFocus) {
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  runUntil(kFirstAttempt + 0.05);
  ASSERT_TRUE(controller->sessionSwitcher->isRefreshing());
  // This program is already in front because of the refresh, so the front process does not change.
  // The refresh has to learn in another way that the focus is now the user's and must not be
  // handed back.
  controller->showSettings();
  runUntil(kChangeOver);
  EXPECT_EQ(desktop().frontPID(), ownPID());
  EXPECT_TRUE(controller->window->isKeyWindow());
  EXPECT_THAT(activatedPIDsSince(kFirstAttempt + 0.05), Not(Contains(pidOf(kFinder)))) << "nothing handed back";
  EXPECT_FALSE(controller->sessionSwitcher->isRefreshing());
  EXPECT_EQ(controller->lastError, "");
  // The interrupted refresh shows no error, so the status line holds the ordinary outcome text.
  EXPECT_EQ(status().stringValue(), controller->recentOutcome);
}

// A successful save clears whatever error was shown, a refresh's included.
TEST_F(PipelineTest, ASuccessfulSaveClearsARefreshError) {
  launch();
  // Keeps this program from coming to the front, so each refresh fails its verification and leaves
  // an error for the save to clear.
  desktop().setSelfActivationRefused(true);
  activate(kFinder);
  runUntil(kChangeOver);
  ASSERT_EQ(controller->lastError, sessionDidNotHoldError().localizedDescription);
  controller->configurationChanged();
  EXPECT_EQ(controller->lastError, "");
  EXPECT_EQ(status().stringValue(), controller->recentOutcome);
}

// The timer picks up a change whose notification never came, at its next tick.
TEST_F(PipelineTest, AnUnreportedChangeIsTakenUpAtTheNextTick) {
  storeConfiguration(withTraditionalFinder());
  launch();
  // Rounds the current time up to a tick and adds 0.1. From 0.3, for example, it moves to 0.6, so
  // the next tick at 1.0 comes 0.4 s after the activation.
  advance(std::ceil(now() / 0.5) * 0.5 + 0.1 - now());  // 0.1 s after a tick
  desktop().loseActivationNotifications(1);
  activate(kFinder);
  runUntil(0.4 + kEpsilon);  // the tick came, the first attempt not yet
  EXPECT_EQ(controller->lastObservedPID, pidOf(kFinder));
  EXPECT_THAT(selfActivations(), IsEmpty());
  // After the first attempt, 0.12 past the tick at 0.52, and before the second at 0.80, so a
  // single refresh can be timed. No notification latency enters on the way in, as the timer found
  // the change itself.
  runUntil(0.6);
  EXPECT_THAT(selfActivations(), ElementsAre(NearTime(0.4 + 0.12 + kLatency))) << "the refresh of the first attempt";
  runUntil(kChangeOver);
  EXPECT_EQ(typingIn(kFinder), kTraditional);
}

// On a loaded machine the first attempt runs late, and the next one falls
// between the refresh's hand-back and its verification: it must not start the
// refresh again.
TEST_F(PipelineTest, AnAttemptDuringALateRefreshLeavesItRunning) {
  storeConfiguration(withTraditionalFinder());
  launch();
  // Every 0.12 s delay (the first attempt, the verification) runs 0.1 s late.
  platform::MainQueue::main().setLatenessForTesting([](double delay) { return std::abs(delay - 0.12) < 1e-9 ? 0.1 : 0; });
  activate(kFinder);
  runUntil(kLatency + 0.22 + 0.15 + kEpsilon);  // after the hand-back
  ASSERT_TRUE(controller->sessionSwitcher->isRefreshing());
  // Finder is in front again although the refresh is unfinished, so the next attempt cannot tell
  // from the front application that it should hold off. It has to ask whether a refresh is
  // running.
  ASSERT_EQ(desktop().frontPID(), pidOf(kFinder));
  const auto selects = desktop().selectCallCount();
  runUntil(kChangeOver);
  // The main queue is shared by the whole process, so the added lateness would carry over into
  // later tests.
  platform::MainQueue::main().setLatenessForTesting(nullptr);
  EXPECT_EQ(selfActivations().size(), 1u) << "one refresh";
  // The attempt at 0.42 must not even select the source again while the result of the running
  // refresh is still awaited.
  EXPECT_EQ(desktop().selectCallCount(), selects);
  EXPECT_THAT(eventApps(), ElementsAre(kFinder));
  EXPECT_EQ(typingIn(kFinder), kTraditional);
}

}  // namespace
}  // namespace velquin::testing
