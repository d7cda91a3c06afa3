// The simulated desktop's behaviour as the program relies on it: activation
// and its delayed notification, the input-session fault, and injected faults.
#include <unistd.h>

#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <set>

#include "platform/dispatch/dispatch.h"
#include "platform/tis/text_input_sources.h"
#include "platform/workspace/workspace.h"
#include "tests/support/default_desktop.h"
#include "tests/support/fixtures.h"

namespace {

using namespace velquin::testing;  // the default desktop's identifiers

using platform::Desktop;
using platform::Notification;
using platform::pid_type;
using platform::RunningApplication;
using platform::Workspace;
using ::testing::ElementsAre;

// Helpers for the tests below. currentID, frontEffective and sourceWithID call desktop() afresh
// each time instead of keeping a reference, so a test that installs another desktop halfway
// through reads the new one.
class DesktopTest : public velquin::testing::FreshDesktopTest {
 protected:
  // Expects exactly one running application with the identifier. With two it records a failure and
  // still returns the first pid; with none it returns 0. A test that launches a second Finder
  // therefore has to list the pids itself.
  pid_type pidOf(const std::string& bundleID) {
    auto apps = RunningApplication::runningApplicationsWithBundleIdentifier(bundleID);
    EXPECT_EQ(apps.size(), 1u) << bundleID;
    return apps.empty() ? 0 : apps.front().processIdentifier();
  }
  // Records the pid of every activation notification delivered.
  std::vector<pid_type>& recordActivations() {
    // Call this once in a test: a second call would add a second observer and each pid would be
    // recorded twice. The lambda holds the fixture's address, so it must not run after the test
    // object is gone.
    Workspace::sharedWorkspace().notificationCenter().addObserver(
        platform::NSWorkspaceDidActivateApplicationNotification, [this](const Notification& n) {
          // A notification without the application key, or with a value of another type under it,
          // throws here, so a malformed post cannot pass as a missing one.
          auto app = std::any_cast<RunningApplication>(n.userInfo.at(platform::NSWorkspaceApplicationKey));
          activations.push_back(app.processIdentifier());
        });
    return activations;
  }
  // Returns the desktop's own handle, not a copy. That matters because TISSelectInputSource
  // refuses an equal record at another address, as SelectionStatuses shows. An unknown id records
  // a failure and gives null, which a selection answers with -50.
  platform::TISInputSourceRef sourceWithID(const std::string& id) {
    for (const auto& source : desktop().inputSources())
      if (source->id == id) return source;
    ADD_FAILURE() << "no source " << id;
    return nullptr;
  }
  std::string currentID() { return desktop().currentInputSource()->id.value_or(""); }
  // Needs an application in front, since the pid is dereferenced unchecked. Do not use it after
  // clearFront() or after the front application has quit.
  std::string frontEffective() { return desktop().effectiveSourceID(*desktop().frontPID()); }

  std::vector<pid_type> activations;
};

TEST_F(DesktopTest, DefaultDesktopHasTheDescribedApplicationsAndThisProgram) {
  std::vector<std::pair<std::string, std::string>> apps;
  for (const auto& app : desktop().runningApplications())
    apps.emplace_back(app.bundleID.value_or("<none>"), app.localizedName.value_or("<none>"));
  // ElementsAre also checks order and count, so adding an application to the default description,
  // or moving one, must be matched here.
  EXPECT_THAT(apps, ElementsAre(std::pair<std::string, std::string>{"com.apple.Terminal", "Terminal"},
                                std::pair<std::string, std::string>{"com.apple.finder", "Finder"},
                                std::pair<std::string, std::string>{"com.apple.Safari", "Safari"},
                                std::pair<std::string, std::string>{"com.hnc.Discord", "Discord"},
                                std::pair<std::string, std::string>{"com.tencent.xinWeChat", "微信"},
                                std::pair<std::string, std::string>{"org.velquin.Velquin", "Velquin"}));
  // The simulated desktop gives this program its real process id, which is why the tests can use
  // getpid() and ownPID() interchangeably.
  EXPECT_EQ(desktop().ownPID(), getpid());
  EXPECT_EQ(desktop().application(getpid())->bundleID, "org.velquin.Velquin");
  EXPECT_EQ(desktop().frontPID(), pidOf("com.apple.Terminal"));
  EXPECT_FALSE(desktop().isSelfActive());
  EXPECT_EQ(currentID(), kABC);
  EXPECT_EQ(frontEffective(), kABC);
}

TEST_F(DesktopTest, DescribedPidsNeverTakeThisProcesssPid) {
  platform::DesktopDescription description = platform::DesktopDescription::embeddedDefault();
  // Four entries whose pids cannot all be kept: this process's own, zero, and 777 twice. With this
  // program added there must be five distinct pids; if the twins still shared 777, the set would
  // hold four.
  description.applications = {{getpid(), "com.example.Clash", "Clash"}, {0, "com.example.Zero", "Zero"},
                              {777, "com.example.Twin", "Twin"}, {777, "com.example.Twin2", "Twin2"}};
  // The front is named by a number that the desktop has to replace. Had the number been kept
  // instead of the entry, this program would end up in front.
  description.frontPID = getpid();
  installDesktop(description);
  std::set<pid_type> pids;
  for (const auto& app : desktop().runningApplications()) pids.insert(app.pid);
  EXPECT_EQ(pids.size(), 5u) << "every application, this program included, has its own pid";
  EXPECT_NE(pidOf("com.example.Clash"), getpid());
  EXPECT_EQ(desktop().frontPID(), pidOf("com.example.Clash")) << "the front flag follows the renumbered entry";
  // The first holder of a duplicate pid keeps it, so it is the later twin that gets a new number.
  EXPECT_EQ(pidOf("com.example.Twin"), 777);
}

TEST_F(DesktopTest, ActivationChangesTheFrontAtOnceAndNotifiesAfterTheLatency) {
  recordActivations();
  const pid_type finder = pidOf("com.apple.finder");
  ASSERT_TRUE(RunningApplication(finder, "com.apple.finder", "Finder").activateWithOptions(0));
  EXPECT_EQ(Workspace::sharedWorkspace().frontmostApplication()->processIdentifier(), finder);
  EXPECT_TRUE(activations.empty()) << "never posted from inside the activation";
  // Time is simulated and moves only through advance(). The two steps bracket the default latency:
  // nothing after 0.019 s, posted by 0.021 s. This avoids depending on an exact comparison of
  // floating-point times.
  advance(0.019);
  EXPECT_TRUE(activations.empty());
  advance(0.002);
  EXPECT_THAT(activations, ElementsAre(finder));

  // The application already in front: nothing changes, nothing is posted.
  EXPECT_TRUE(desktop().activate(finder));
  advance(1);
  EXPECT_THAT(activations, ElementsAre(finder));

  desktop().setActivationNotificationLatency(0);
  const pid_type safari = pidOf("com.apple.Safari");
  desktop().activate(safari);
  EXPECT_THAT(activations, ElementsAre(finder)) << "even with no latency the post waits for the main queue";
  // Advancing by zero runs the work that is already due without letting any time pass.
  advance(0);
  EXPECT_THAT(activations, ElementsAre(finder, safari));
}

// --- the harsher world ---

TEST_F(DesktopTest, JitteredNotificationsMayArriveOutOfOrder) {
  recordActivations();
  // The activations below are 0.01 s apart, which is small beside a jitter of 0.5 s, so later ones
  // can easily overtake earlier ones.
  desktop().setHarshness({.notificationJitter = 0.5});
  const std::vector<pid_type> order = {pidOf(kFinder), pidOf(kSafari), pidOf(kDiscord), pidOf(kWeChat)};
  bool reordered = false;
  // One round may come out in order by chance, so up to 20 are tried and the first reordered one
  // ends the loop. Each round starts with another application than Finder in front, Terminal at
  // first and WeChat afterwards, so all four activations are real changes and four notifications
  // are due.
  for (int round = 0; round < 20 && !reordered; ++round) {
    activations.clear();
    for (pid_type pid : order) {
      desktop().activate(pid);
      advance(0.01);
    }
    // Long enough for the round's latest notification. One left over would land in the next
    // round's list and break its count.
    advance(1.0);
    ASSERT_EQ(activations.size(), order.size()) << "late, but every one posted";
    reordered = activations != order;
  }
  EXPECT_TRUE(reordered);
}

TEST_F(DesktopTest, TheProgramsActivationsMayBeRefusedOrLandLate) {
  recordActivations();
  const pid_type finder = pidOf(kFinder);
  const RunningApplication app(finder, kFinder, "Finder");
  // Refused only while this program is not active: an active one may yield.
  desktop().setHarshness({.activationRefusalChance = 1});
  // A chance of 1 makes the refusal certain, so this part does not depend on random draws. The
  // refused call returns false and leaves Terminal in front.
  EXPECT_FALSE(app.activateWithOptions(0));
  EXPECT_EQ(desktop().frontPID(), pidOf(kTerminal));
  // The refusal chance is still 1 here: it does not stop the program from activating itself, and
  // once it is active its request for Finder goes through.
  ASSERT_TRUE(desktop().activateSelf());
  EXPECT_TRUE(app.activateWithOptions(0));
  EXPECT_EQ(desktop().frontPID(), finder);

  // Late: the notification may come before the front application changes.
  desktop().activate(pidOf(kTerminal));
  // Delivers what the earlier activations still have queued, so that clearing the list afterwards
  // really gives an empty start.
  advance(1);
  activations.clear();
  desktop().setHarshness({.activationLag = 0.5});
  // With no notification latency but a lag of up to half a second before the front changes, the
  // notification can be delivered by advance(0) while Finder is still on its way.
  desktop().setActivationNotificationLatency(0);
  bool early = false;
  for (int round = 0; round < 10 && !early; ++round) {
    desktop().activate(pidOf(kTerminal));
    activations.clear();
    ASSERT_TRUE(app.activateWithOptions(0));
    advance(0);
    early = !activations.empty() && desktop().frontPID() != finder;
    // Longer than the 0.5 s lag, so the front has changed by now whichever of the two events came
    // first.
    advance(0.6);
    EXPECT_EQ(desktop().frontPID(), finder) << "landed within the lag";
    EXPECT_THAT(activations, ElementsAre(finder)) << "one notification, whichever came first";
  }
  EXPECT_TRUE(early);

  // A later activation supersedes one that has not landed.
  desktop().setHarshness({.selfActivationLag = 10});
  // True means that the request was accepted, not that the program is in front: with this lag that
  // would take up to 10 s.
  ASSERT_TRUE(desktop().activateSelf());
  desktop().activate(pidOf(kSafari));
  // Goes past the moment the program's own activation could have landed. Checking earlier could
  // not tell a dropped activation from one still waiting.
  advance(11);
  EXPECT_EQ(desktop().frontPID(), pidOf(kSafari));
}

TEST_F(DesktopTest, DeactivatingGivesTheFrontToTheApplicationActiveBefore) {
  const pid_type finder = pidOf(kFinder);
  const pid_type safari = pidOf(kSafari);
  desktop().activate(safari);
  desktop().activate(finder);
  // The order of activation is now Terminal, Safari, Finder, this program. With Finder gone, the
  // front must go back to Safari, the most recent one still running, and not to Terminal where the
  // test began.
  ASSERT_TRUE(desktop().activateSelf());
  desktop().terminateApplication(finder);  // the one before this program quit meanwhile
  desktop().deactivateSelf();
  EXPECT_EQ(desktop().frontPID(), safari);
  desktop().deactivateSelf();  // not active: nothing changes
  EXPECT_EQ(desktop().frontPID(), safari);

  // An activation of this program still on its way is withdrawn.
  desktop().setHarshness({.selfActivationLag = 1});
  ASSERT_TRUE(desktop().activateSelf());
  // While the request waits, the front is still Safari. pendingActivation() is the way to see that
  // something is under way.
  EXPECT_EQ(desktop().pendingActivation(), desktop().ownPID());
  desktop().deactivateSelf();
  EXPECT_EQ(desktop().pendingActivation(), std::nullopt);
  // Twice the lag: a request that had merely been hidden, not withdrawn, would have brought the
  // program to the front by now.
  advance(2);
  EXPECT_EQ(desktop().frontPID(), safari);

  // With no other application left, nothing is in front.
  for (const auto& app : desktop().runningApplications())
    if (app.pid != desktop().ownPID()) desktop().terminateApplication(app.pid);
  // Removes the lag so that the program really is in front when it deactivates. Otherwise the
  // request would just be withdrawn, as above, and the empty front would prove nothing about
  // giving it up.
  desktop().setHarshness({});
  ASSERT_TRUE(desktop().activateSelf());
  desktop().deactivateSelf();
  EXPECT_EQ(desktop().frontPID(), std::nullopt);
}

TEST_F(DesktopTest, ActivatingWhatIsNotRunningFails) {
  recordActivations();
  const pid_type safari = pidOf("com.apple.Safari");
  desktop().terminateApplication(safari);
  // A RunningApplication can outlive the process it names. Activating one that has quit must
  // return false instead of changing the front.
  EXPECT_FALSE(RunningApplication(safari, "com.apple.Safari", "Safari").activateWithOptions(0));
  EXPECT_FALSE(desktop().activate(-1));
  // Gives a wrongly queued notification time to arrive before the list is checked for being empty.
  advance(1);
  EXPECT_TRUE(activations.empty());
  EXPECT_EQ(desktop().frontPID(), pidOf("com.apple.Terminal"));
}

TEST_F(DesktopTest, LostNotificationsAreNeverPostedButTheFrontStillChanges) {
  recordActivations();
  // The count is used up by the next two activations, Finder and Safari. The third, Finder again,
  // is posted, so the single entry expected below comes from the last call and not the first.
  desktop().loseActivationNotifications(2);
  const pid_type finder = pidOf("com.apple.finder"), safari = pidOf("com.apple.Safari");
  desktop().activate(finder);
  desktop().activate(safari);
  desktop().activate(finder);
  advance(1);
  EXPECT_THAT(activations, ElementsAre(finder));
  EXPECT_EQ(desktop().frontPID(), finder);
}

TEST_F(DesktopTest, SelfActivationBringsThisProgramToTheFrontUnlessRefused) {
  recordActivations();
  EXPECT_TRUE(desktop().activateSelf());
  EXPECT_TRUE(desktop().isSelfActive());
  advance(0.1);
  EXPECT_THAT(activations, ElementsAre(getpid()));

  // Puts another application in front first; otherwise isSelfActive() would still be true from the
  // successful activation and the refusal could not be seen.
  desktop().activate(pidOf("com.apple.Terminal"));
  desktop().setSelfActivationRefused(true);
  EXPECT_FALSE(desktop().activateSelf());
  EXPECT_FALSE(desktop().isSelfActive());
  advance(0.1);
  // Two entries, not three: a refused self-activation posts nothing.
  EXPECT_THAT(activations, ElementsAre(getpid(), pidOf("com.apple.Terminal")));
}

TEST_F(DesktopTest, AnInputMethodReachesTheFocusedApplicationOnlyWhenItsFocusReturns) {
  const pid_type terminal = pidOf("com.apple.Terminal");
  // Two values are in play: the current source, one for the whole system, and the effective
  // source, one for each application. Selecting an input method changes the first at once, but an
  // application takes it up when it gains focus.
  ASSERT_EQ(platform::TISSelectInputSource(sourceWithID(kSimplified)), 0);
  EXPECT_EQ(currentID(), kSimplified) << "the system reports the new source at once";
  EXPECT_EQ(desktop().effectiveSourceID(terminal), kABC) << "but Terminal still types with the old one";

  // The hand-off the input session refresh performs: focus to this program and back.
  desktop().activateSelf();
  // Losing the focus does not update Terminal. This program has just gained it and so has the new
  // source; Terminal catches up when it is activated again.
  EXPECT_EQ(desktop().effectiveSourceID(terminal), kABC);
  EXPECT_EQ(desktop().effectiveSourceID(getpid()), kSimplified);
  desktop().activate(terminal);
  EXPECT_EQ(desktop().effectiveSourceID(terminal), kSimplified);

  // A keyboard layout takes effect in the focused application at once.
  ASSERT_EQ(platform::TISSelectInputSource(sourceWithID(kABC)), 0);
  EXPECT_EQ(desktop().effectiveSourceID(terminal), kABC);
  EXPECT_EQ(desktop().effectiveSourceID(getpid()), kSimplified) << "an application out of focus keeps its own";
}

TEST_F(DesktopTest, WithNothingInFrontASelectionOnlyChangesTheCurrentSource) {
  const pid_type terminal = pidOf("com.apple.Terminal");
  // Terminal keeps running but no longer has the focus, so the selection below has no application
  // to reach. Terminal picks it up on its next activation.
  desktop().clearFront();
  EXPECT_FALSE(Workspace::sharedWorkspace().frontmostApplication());
  ASSERT_EQ(platform::TISSelectInputSource(sourceWithID(kTraditional)), 0);
  EXPECT_EQ(currentID(), kTraditional);
  EXPECT_EQ(desktop().effectiveSourceID(terminal), kABC);
  desktop().activate(terminal);
  EXPECT_EQ(desktop().effectiveSourceID(terminal), kTraditional);
}

TEST_F(DesktopTest, SelectionStatuses) {
  // The status and the effect are separate columns because success does not imply a switch: the
  // palette answers 0 and leaves the keyboard source alone.
  struct Case {
    const char* id;
    platform::OSStatus status;
    bool becomesCurrent;
  };
  const Case cases[] = {
      {kTraditional, 0, true},
      {"com.apple.inputmethod.TCIM.Zhuyin", -50, false},  // installed, not enabled
      {"com.apple.inputmethod.SCIM", -50, false},         // enabled, not select-capable
      {"com.apple.CharacterPaletteIM", 0, false},         // a palette opens; the keyboard source stays
  };
  std::size_t calls = desktop().selectCallCount();
  for (const Case& c : cases) {
    // Read anew for each row, since rows build on one another: after the first row the source is
    // kTraditional, and the other three must leave it there.
    const std::string before = currentID();
    EXPECT_EQ(platform::TISSelectInputSource(sourceWithID(c.id)), c.status) << c.id;
    EXPECT_EQ(currentID(), c.becomesCurrent ? std::string(c.id) : before) << c.id;
    // Refused calls count too, so the counter goes up by one for each row whatever its status.
    EXPECT_EQ(desktop().selectCallCount(), ++calls);
  }
  // An input mode of an input method that is not enabled is refused.
  desktop().setInputSourceEnabled("com.apple.inputmethod.SCIM", false);
  // The same rule must hold on both routes, the selection by handle here and the selection by
  // identifier on the next line.
  EXPECT_EQ(platform::TISSelectInputSource(sourceWithID(kSimplified)), -50);
  EXPECT_EQ(desktop().selectInputSourceByID(kSimplified), -50);
  EXPECT_EQ(currentID(), kTraditional);
  EXPECT_EQ(platform::TISSelectInputSource(nullptr), -50);
  // A copy with the same contents at a new address. Its refusal shows that handles are told apart
  // by identity and not by their id.
  auto stranger = std::make_shared<platform::InputSourceRecord>(*sourceWithID(kABC));
  EXPECT_EQ(platform::TISSelectInputSource(stranger), -50) << "a handle the system never gave out";
}

TEST_F(DesktopTest, RefusalsFailTheGivenNumberOfSelections) {
  // A positive count refuses that many selections and then stops, -1 refuses all four made here,
  // and 0 refuses none.
  struct Case {
    int count;
    int refusedOfFour;
  };
  for (const Case& c : {Case{1, 1}, Case{3, 3}, Case{-1, 4}, Case{0, 0}}) {
    // A new desktop for each case, so an unlimited refusal cannot leak into the next one and the
    // current source starts as kABC again.
    installDesktop(platform::DesktopDescription::embeddedDefault());
    desktop().refuseSelections(-25, c.count);
    int refused = 0;
    // The ids alternate so that a refused one differs from the current source and a wrongly
    // applied selection would show. With a count of 1, kSimplified is refused and kABC stays; the
    // next three succeed.
    for (const char* id : {kSimplified, kTraditional, kSimplified, kTraditional}) {
      const std::string before = currentID();
      const auto status = platform::TISSelectInputSource(sourceWithID(id));
      if (status == -25) ++refused;
      else EXPECT_EQ(status, 0);
      EXPECT_EQ(currentID(), status == 0 ? std::string(id) : before) << "a refused selection changes nothing";
    }
    EXPECT_EQ(refused, c.refusedOfFour) << "count " << c.count;
  }
}

TEST_F(DesktopTest, AnApplicationCanSelectASourceAMomentAfterItIsActivated) {
  const pid_type discord = pidOf("com.hnc.Discord");
  desktop().overrideSourceAfterActivation("com.hnc.Discord", 0.3, kTraditional);
  desktop().activate(discord);
  // The checks at 0.29 s and 0.31 s bracket the 0.3 s delay.
  advance(0.29);
  EXPECT_EQ(currentID(), kABC);
  advance(0.02);
  EXPECT_EQ(currentID(), kTraditional);
  EXPECT_EQ(desktop().effectiveSourceID(discord), kTraditional) << "its own selection reaches it, input method or not";
  EXPECT_EQ(desktop().selectCallCount(), 0u) << "the application's own selection is not the program's";

  // Leaving before the delay: nothing is selected, even when it is back in front by then.
  installDesktop(platform::DesktopDescription::embeddedDefault());
  // Overrides belong to the desktop, so the new one has to be given this again.
  desktop().overrideSourceAfterActivation("com.hnc.Discord", 0.3, kTraditional);
  desktop().activate(discord);
  advance(0.1);
  desktop().activate(pidOf("com.apple.finder"));
  advance(0.1);
  desktop().activate(discord);
  // Discord was activated at 0 s, left at 0.1 s and activated again at 0.2 s. It is now 0.45 s:
  // the first delay would have ended at 0.3 s, and the second ends at 0.5 s.
  advance(0.25);  // the first activation's delay has passed
  EXPECT_EQ(currentID(), kABC) << "the first activation was interrupted";
  advance(0.05);  // and now the second's
  EXPECT_EQ(currentID(), kTraditional) << "the second lasted the whole delay";

  desktop().clearOverrides();
  desktop().activate(pidOf("com.apple.finder"));
  // Done while Finder is in front, so the source is kABC before Discord returns. An override that
  // survived clearOverrides() would turn it into kTraditional within the second that follows.
  ASSERT_EQ(platform::TISSelectInputSource(sourceWithID(kABC)), 0);
  desktop().activate(discord);
  advance(1);
  EXPECT_EQ(currentID(), kABC);
}

TEST_F(DesktopTest, AnOverrideWithALayoutReachesTheApplicationAtOnce) {
  const pid_type wechat = pidOf("com.tencent.xinWeChat");
  // Selected before WeChat has the focus, so WeChat takes up the input method when it is
  // activated. This gives the later switch to a layout something to replace.
  ASSERT_EQ(platform::TISSelectInputSource(sourceWithID(kSimplified)), 0);
  desktop().overrideSourceAfterActivation("com.tencent.xinWeChat", 0.2, kABC);
  desktop().activate(wechat);
  EXPECT_EQ(desktop().effectiveSourceID(wechat), kSimplified);
  // Work due exactly at the end of the interval is run as well.
  advance(0.2);
  EXPECT_EQ(desktop().effectiveSourceID(wechat), kABC);
}

TEST_F(DesktopTest, AnObserverSeesEachRequestFromInsideTheCallWithItsAnswer) {
  using Kind = Desktop::Observation::Kind;
  // A copy of one observation plus the source current at that moment. The defaulted comparison
  // lets the whole sequence be checked at once, including its order.
  struct Seen {
    Kind kind;
    std::string sourceID;
    platform::OSStatus status;
    pid_type pid;
    std::optional<pid_type> previousFront;
    std::string currentThen;  // read from inside the observer
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  // The lambda refers to the local list, so this observer must not be called after the test
  // returns. It asks the desktop for the current source from inside the call, so the desktop has
  // to allow being read while it reports.
  desktop().setObserver([&](const Desktop::Observation& o) {
    seen.push_back({o.kind, o.sourceID, o.status, o.pid, o.previousFront, currentID()});
  });
  const pid_type terminal = pidOf("com.apple.Terminal");
  const pid_type finder = pidOf("com.apple.finder");

  ASSERT_EQ(platform::TISSelectInputSource(sourceWithID(kSimplified)), 0);
  // Used up by the next selection, kABC, which is reported with -25 while kSimplified stays
  // current. The selection after it is accepted again.
  desktop().refuseSelections(-25, 1);
  ASSERT_EQ(platform::TISSelectInputSource(sourceWithID(kABC)), -25);
  ASSERT_EQ(desktop().selectInputSourceByID(kTraditional), 0);
  // An identifier that matches no source is still reported, with the text that was asked for and
  // -50.
  ASSERT_EQ(desktop().selectInputSourceByID("com.example.missing"), -50);
  desktop().loseActivationNotifications(1);
  desktop().activate(finder);
  desktop().activate(finder);  // already in front: still a request
  desktop().activateSelf();

  // Selections are reported after they take effect: currentThen already shows the new source, or
  // the old one if refused. Activating Finder gives two entries, the lost notification first;
  // repeating it gives one with Finder as its own predecessor. Self-activation gives a request and
  // then the activation.
  EXPECT_THAT(seen, ElementsAre(Seen{Kind::selection, kSimplified, 0, 0, {}, kSimplified},
                                Seen{Kind::selection, kABC, -25, 0, {}, kSimplified},
                                Seen{Kind::applicationSelection, kTraditional, 0, 0, {}, kTraditional},
                                Seen{Kind::applicationSelection, "com.example.missing", -50, 0, {}, kTraditional},
                                Seen{Kind::lostNotification, {}, 0, finder, {}, kTraditional},
                                Seen{Kind::activation, {}, 0, finder, terminal, kTraditional},
                                Seen{Kind::activation, {}, 0, finder, finder, kTraditional},
                                Seen{Kind::activationRequest, {}, 0, desktop().ownPID(), finder, kTraditional},
                                Seen{Kind::activation, {}, 0, desktop().ownPID(), finder, kTraditional}));
}

TEST_F(DesktopTest, LaunchedAndTerminatedApplications) {
  // A pid of 0 leaves the choice to the desktop, and the returned value is the one to use. The
  // missing bundle identifier must stay absent, not become empty text.
  const pid_type helper = desktop().launchApplication({0, std::nullopt, "Helper"});
  EXPECT_NE(helper, getpid());
  EXPECT_EQ(desktop().application(helper)->localizedName, "Helper");
  EXPECT_FALSE(desktop().application(helper)->bundleID);
  const pid_type second = desktop().launchApplication({0, "com.apple.finder", "Finder"});
  EXPECT_NE(second, helper);
  std::vector<pid_type> finders;
  for (const auto& app : RunningApplication::runningApplicationsWithBundleIdentifier("com.apple.finder"))
    finders.push_back(app.processIdentifier());
  EXPECT_EQ(finders.size(), 2u);
  EXPECT_EQ(finders.back(), second) << "in the desktop's order";
  EXPECT_TRUE(RunningApplication::runningApplicationsWithBundleIdentifier("com.apple.Finder").empty())
      << "bundle identifiers compare exactly";

  recordActivations();
  // The helper is brought to the front so that its end leaves nothing there. Quitting does not
  // hand the front to the previous application, unlike deactivateSelf().
  desktop().activate(helper);
  desktop().terminateApplication(helper);
  EXPECT_FALSE(Workspace::sharedWorkspace().frontmostApplication());
  EXPECT_FALSE(desktop().application(helper));
  desktop().terminateApplication(getpid());
  EXPECT_TRUE(desktop().application(getpid())) << "this program is not ended from outside";
}

TEST_F(DesktopTest, TheFrontProcessIdentifierFollowsTheFrontApplication) {
  auto& workspace = Workspace::sharedWorkspace();
  const pid_type helper = desktop().launchApplication({0, std::nullopt, "Helper"});
  struct Step {
    const char* description;
    std::function<void()> change;
    std::optional<pid_type> front;
  };
  // The expected pids are worked out while the list is built, before any step runs, so the helper
  // must be launched first. The steps build on each other: the one where the front application
  // quits relies on the helper having been activated just before.
  const std::vector<Step> steps = {
      {"at start", [] {}, pidOf("com.apple.Terminal")},
      {"another application activated", [&] { desktop().activate(pidOf("com.apple.finder")); }, pidOf("com.apple.finder")},
      {"this program activated", [&] { desktop().activateSelf(); }, getpid()},
      {"an application without a bundle identifier", [&] { desktop().activate(helper); }, helper},
      {"the front application quit", [&] { desktop().terminateApplication(helper); }, std::nullopt},
      {"something in front again", [&] { desktop().activate(pidOf("com.apple.Safari")); }, pidOf("com.apple.Safari")},
      {"nothing in front", [&] { desktop().clearFront(); }, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.description);
    step.change();
    EXPECT_EQ(workspace.frontmostProcessIdentifier(), step.front);
    // Both queries must give the same answer, including for the helper, which has no bundle
    // identifier, and when nothing is in front.
    auto front = workspace.frontmostApplication();
    EXPECT_EQ(front ? std::optional(front->processIdentifier()) : std::nullopt, step.front);
  }
}

TEST_F(DesktopTest, WakeAndSessionNotificationsArePostedOnTheMainQueue) {
  std::vector<std::string> received;
  auto& center = Workspace::sharedWorkspace().notificationCenter();
  // One list receives both names, so the final check also shows that they are delivered in the
  // order they were posted.
  for (const char* name : {platform::NSWorkspaceDidWakeNotification,
                           platform::NSWorkspaceSessionDidBecomeActiveNotification})
    center.addObserver(name, [&received](const Notification& n) { received.push_back(n.name); });
  desktop().postWake();
  desktop().postSessionDidBecomeActive();
  EXPECT_TRUE(received.empty());
  advance(0);
  EXPECT_THAT(received, ElementsAre(platform::NSWorkspaceDidWakeNotification,
                                    platform::NSWorkspaceSessionDidBecomeActiveNotification));
}

TEST_F(DesktopTest, PendingWorkOfAReplacedDesktopDoesNothing) {
  recordActivations();
  // Leaves three pieces of work queued on the old desktop: this override, the activation's
  // notification and the wake. The override would select kTraditional if it acted on the
  // replacement.
  desktop().overrideSourceAfterActivation("com.apple.finder", 0.1, kTraditional);
  desktop().activate(pidOf("com.apple.finder"));
  desktop().postWake();
  // Replace the desktop without clearing the queue.
  platform::Desktop::installForTesting(platform::DesktopDescription::embeddedDefault());
  // Goes past the time when each of them was due, so an unchanged source and an empty list mean
  // that the work had no effect, not that it was still waiting.
  advance(1);
  EXPECT_TRUE(activations.empty());
  EXPECT_EQ(currentID(), kABC);
}

TEST_F(DesktopTest, MainScreenCanBeAbsent) {
  EXPECT_EQ(desktop().mainScreenVisibleFrame(), (platform::Rect{0, 0, 1440, 875}));
  platform::DesktopDescription description = platform::DesktopDescription::embeddedDefault();
  // An empty optional stands for having no main screen, which callers must tell apart from a frame
  // of zero size.
  description.mainScreenVisibleFrame.reset();
  installDesktop(description);
  EXPECT_FALSE(desktop().mainScreenVisibleFrame());
}

TEST(NotificationCenterTest, DeliversToObserversOfTheNameInRegistrationOrder) {
  // A centre of its own, independent of the desktop and its queue: postNotification() calls the
  // observers before it returns, so no advance() is needed.
  platform::NotificationCenter center;
  std::vector<std::string> calls;
  center.addObserver("A", [&](const Notification&) { calls.push_back("first A"); });
  center.addObserver("B", [&](const Notification&) { calls.push_back("B"); });
  // Each call of this observer adds one more. The first post leaves three observers of A but calls
  // two; the second calls those three and adds a fourth, so "late A" appears once. Delivery must
  // therefore cope with its list growing while it runs.
  center.addObserver("A", [&](const Notification&) {
    calls.push_back("second A");
    // Added during delivery: called from the next post on.
    center.addObserver("A", [&](const Notification&) { calls.push_back("late A"); });
  });
  center.postNotification({"A", {}});
  EXPECT_THAT(calls, ElementsAre("first A", "second A"));
  EXPECT_EQ(center.observerCount("A"), 3u);
  calls.clear();
  center.postNotification({"A", {}});
  EXPECT_THAT(calls, ElementsAre("first A", "second A", "late A"));
  center.removeAllObservers();
  calls.clear();
  center.postNotification({"A", {}});
  EXPECT_TRUE(calls.empty());
}

}  // namespace
