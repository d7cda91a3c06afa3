// A seeded random simulation of automatic switching in virtual time.
//
// Each sequence launches the controller on a fresh desktop and drives it with
// random activations (this program and an application without a bundle
// identifier among them), wake-ups, pauses and resumes, rule and source
// changes, refused selections, lost notifications and late overrides, and
// applications quitting and launching, on a desktop drawn per sequence:
// notifications late and out of order, the program's activations refused or
// landing late, its own activation lagging, the main queue running late. The
// invariants are checked from outside the program: after every instant of
// virtual time, after every event, and from inside each call the program makes
// into the desktop (the desktop's observer), where its fields can be read at
// the very moment it acts.
//
//   VELQUIN_SIM_SEED=<n>       replay sequence n and print its trace
//   VELQUIN_SIM_SEQUENCES=<m>  run m sequences (from VELQUIN_SIM_SEED, or 1)
//
// A seed alone decides a sequence, its mode (the profile it is drawn with)
// included; a failure prints the command that replays it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/configuration.h"
#include "model/store.h"
#include "platform/appkit/application.h"
#include "platform/desktop/desktop.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/seeded_random.h"
#include "platform/foundation/process_info.h"
#include "platform/testing.h"
#include "platform/workspace/workspace.h"
#include "switching/app_delegate.h"
#include "switching/session_switcher.h"
#include "tests/support/default_desktop.h"
#include "tests/support/home.h"

namespace velquin {
namespace {

using platform::Desktop;
using platform::pid_type;
using Observation = Desktop::Observation;
using testing::kABC;
using testing::kSimplified;
using testing::kTraditional;
using testing::kZhuyin;

// Virtual time counts whole nanoseconds, and so does everything here: work
// scheduled 0.15 s after an instant falls due exactly 150 000 000 ns later.
using Nanos = std::int64_t;
constexpr Nanos operator""_ms(unsigned long long ms) { return static_cast<Nanos>(ms) * 1'000'000; }
// The pipeline's schedule as the product promises it: four attempts after a
// change, and a refresh that hands the focus back after 0.15 s and verifies
// 0.12 s after the hand-back. On a loaded main queue each step runs late; the
// checks follow the times the queue really gave each delayed item.
constexpr std::array kAttemptDelays{120_ms, 400_ms, 800_ms, 1300_ms};
constexpr Nanos kLastAttempt = 1300_ms;
constexpr Nanos kHandBackDelay = 150_ms;
constexpr Nanos kVerifyDelay = 120_ms;
constexpr Nanos kQuietPeriod = 2000_ms;
constexpr std::size_t kTestEventLimit = 20;

constexpr const char* kMissing = "com.example.inputmethod.Missing";   // not installed at all
constexpr std::array kSourceChoices{kABC, kSimplified, kTraditional, kZhuyin, kMissing};

constexpr const char* kNamelessID = "org.example.Nameless";  // a bundle identifier but no localized name
// Rules may also name this program and an application that is not running.
constexpr std::array kRuleTargets{"com.apple.Terminal", "com.apple.finder",    "com.apple.Safari",
                                  "com.hnc.Discord",    "com.tencent.xinWeChat", kNamelessID,
                                  "org.velquin.Velquin", "com.example.Absent"};

// The stand-in's seeded generator, with the ranges a sequence draws from: the
// same sequence from a seed everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : random_(seed) {}
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_.next() % n); }
  double uniform(double low, double high) { return random_.uniform(low, high); }
  bool chance(double p) { return uniform(0, 1) < p; }

 private:
  platform::SeededRandom random_;
};

enum class Event {
  activateApplication,  // one with a bundle identifier
  activateNoBundle,     // an application without one
  activateThisProgram,  // Cmd-Tab to it, or the menu's settings item
  wake,
  sessionActive,
  menuToggle,      // the menu's pause/resume item
  switchChange,    // the settings window's switch
  ruleChange,
  ruleRemoval,
  sourceChange,    // the source behind a variant
  sourceEnabling,  // the user enables or disables an input source in the system
  refusal,
  lostNotifications,
  lateOverride,
  clearOverrides,
  quit,          // an application quits (the one in front, sometimes)
  launch,        // one that quit is started again
  nothingInFront,
  count
};

constexpr std::array<const char*, static_cast<std::size_t>(Event::count)> kEventNames{
    "activate", "activate-no-bundle", "activate-self",   "wake",   "session-active",     "menu-toggle", "switch",
    "rule",     "rule-removal",       "source",          "source-enabling", "refuse",    "lose-notifications",
    "override", "clear-overrides", "quit",   "launch",             "nothing-in-front"};

// How a sequence is drawn. The profile itself is drawn from the seed, so a
// seed alone replays a sequence.
struct Profile {
  const char* name;
  int minEvents, maxEvents;
  std::array<int, static_cast<std::size_t>(Event::count)> weights;
  // Chances of a gap before an event: short (< 0.15 s), medium (< 0.7 s),
  // long (< 1.6 s); the rest are quiet periods, after which the front
  // application's source is checked.
  double shortGap, mediumGap, longGap;
};

constexpr std::array kProfiles{
    //        activate nobundle self wake sess menu switch rule rm src enab refuse lose override clear quit launch none
    Profile{"mixed", 25, 60, {30, 5, 6, 4, 2, 4, 4, 6, 2, 4, 2, 4, 5, 5, 2, 2, 2, 1}, 0.40, 0.35, 0.15},
    Profile{"rapid", 30, 70, {45, 6, 8, 6, 3, 2, 2, 3, 1, 2, 1, 2, 3, 3, 1, 1, 1, 1}, 0.70, 0.22, 0.04},
    Profile{"faults", 25, 60, {28, 4, 4, 4, 2, 2, 2, 3, 1, 3, 2, 10, 10, 10, 3, 4, 4, 2}, 0.30, 0.30, 0.15},
    Profile{"settings", 25, 60, {22, 3, 8, 2, 1, 10, 10, 12, 4, 10, 4, 2, 2, 2, 1, 1, 1, 1}, 0.35, 0.35, 0.18},
    // Long enough for more than 20 verified switches.
    Profile{"long", 100, 150, {50, 3, 4, 3, 1, 1, 1, 2, 1, 1, 1, 2, 3, 2, 1, 1, 1, 1}, 0.20, 0.50, 0.22},
};

Nanos nanos(double seconds) { return std::llround(seconds * 1e9); }

std::string seconds(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", t);
  return text;
}
std::string seconds(Nanos t) { return seconds(static_cast<double>(t) / 1e9); }

// What one sequence saw, summed over a run.
struct Tally {
  std::size_t sequences = 0;
  std::size_t events = 0;
  std::size_t refreshesStarted = 0;
  std::size_t successes = 0;
  std::size_t failures = 0;
  // A pause during a refresh that held the focus, which it handed back.
  std::size_t handedBackByPause = 0;
  // The harsher desktop at work: activations the program asked for that were
  // refused or landed late, and fronts it gave away after a lost hand-back.
  std::size_t refusedActivations = 0;
  std::size_t lateLandings = 0;
  std::size_t frontsGivenAway = 0;
  std::size_t quietChecked = 0;
  std::map<std::string, std::size_t> quietSkipped;  // by reason
  std::array<std::size_t, static_cast<std::size_t>(Event::count)> byEvent{};

  void add(const Tally& other) {
    sequences += other.sequences;
    events += other.events;
    refreshesStarted += other.refreshesStarted;
    successes += other.successes;
    failures += other.failures;
    handedBackByPause += other.handedBackByPause;
    refusedActivations += other.refusedActivations;
    lateLandings += other.lateLandings;
    frontsGivenAway += other.frontsGivenAway;
    quietChecked += other.quietChecked;
    for (const auto& [reason, n] : other.quietSkipped) quietSkipped[reason] += n;
    for (std::size_t i = 0; i < byEvent.size(); ++i) byEvent[i] += other.byEvent[i];
  }
};

class Sequence {
 public:
  Sequence(std::uint64_t seed, bool trace) : seed_(seed), trace_(trace), random_(seed) {
    profile_ = &kProfiles[random_.below(kProfiles.size())];
  }

  // Runs the whole sequence; the first violation ends it.
  std::optional<std::string> run();
  const std::vector<std::string>& log() const { return log_; }
  const Tally& tally() const { return tally_; }
  const char* profileName() const { return profile_->name; }

 private:
  struct Refresh {
    Nanos start;
    std::int64_t generation;          // activationGeneration when it started
    std::int64_t switcherGeneration;  // the switcher's own
    pid_type target;
    std::optional<Nanos> handBackAt;  // when its hand-back step ran
    bool handedBack = false;          // by its hand-back step or by a pause
    bool ended = false;               // seen not live after an instant or event
    bool selfLate = false;            // this program was not active yet at the hand-back
    // The user's Command-Tab superseded its own activation on its way: at the
    // hand-back step this program reads as if that activation had landed.
    bool userSuperseded = false;
  };
  struct Snapshot {
    std::int64_t generation;
    std::optional<std::int64_t> synchronized;
    std::vector<TestEvent> events;
    std::string outcome;
    std::string error;
  };
  // What decides the source an application should get.
  struct Settings {
    Nanos since;
    Configuration config;
    std::map<std::string, bool> enabled;  // of every source a variant may name
  };

  void setUp();
  void tearDown();
  void perform(Event event);
  void activate(pid_type pid);
  void bringSettingsForward();
  void changeSettings(const std::string& what);

  // Virtual time, one instant at a time, with the checks after each.
  void runUntil(Nanos t);
  void afterInstant(const Snapshot& before);
  void afterEvent();
  void noteGeneration();
  Snapshot snapshot() const;
  void checkResults(const Snapshot& before);
  void checkBounds();
  void checkFocus();
  void quietCheck();

  // From inside the program's calls into the desktop.
  void observe(const Observation& observation);
  void programSelected(const Observation& observation);
  void programStartedRefresh(const Observation& observation);
  void programActivatedItself(const Observation& observation);
  void programHandedBack(const Observation& observation);
  void programLanded(const Observation& observation);
  void requireEnabled(const std::string& what);
  void requireAttemptTime(const std::string& what, std::int64_t generation);
  void requireNoLiveRefresh(const std::string& what);
  bool isLive(const Refresh& refresh) const;
  bool liveRefresh() const { return !refreshes_.empty() && isLive(refreshes_.back()); }
  void noteEndedRefresh();
  // Whether delayed work scheduled `delay` after `scheduledAt` falls due now.
  bool fallsDueNow(Nanos scheduledAt, Nanos delay) const;
  // The verification of a refresh handed back at `handBackAt`: 0.12 s after
  // it, or after a look that found the hand-back still on its way.
  bool verifiesNow(Nanos handBackAt) const;
  double lateness(double delaySeconds);

  void fail(const std::string& message);
  void note(const std::string& line);
  void trace(const std::string& line) {
    if (trace_) note(line);
  }
  Nanos now() const { return nanos(platform::MainQueue::main().now()); }
  Desktop& desktop() const { return Desktop::shared(); }
  std::string nameOf(pid_type pid) const;
  std::string expectedSource(const Configuration& config, const std::string& bundleID) const {
    return config.sourceIDFor(config.modeFor(bundleID));
  }
  bool sourceEnabled(const std::string& id) const;
  const Settings& settingsAt(Nanos t) const;

  const std::uint64_t seed_;
  const bool trace_;
  Random random_;
  const Profile* profile_ = nullptr;
  std::unique_ptr<testing::TemporaryHome> home_;
  std::shared_ptr<AppDelegate> controller_;
  std::vector<pid_type> applications_;  // with a bundle identifier, this program excluded
  pid_type noBundle_ = 0;
  std::map<std::string, std::pair<double, std::string>> overrides_;  // bundle → (delay, source)
  struct Quit {
    pid_type pid;
    platform::ApplicationDescription description;
  };
  std::vector<Quit> quit_;
  // Verified refreshes since the last event, and when the last one started.
  std::size_t successesSinceEvent_ = 0;
  Nanos lastSuccessStart_ = 0;

  std::optional<std::string> violation_;
  std::vector<std::string> log_;
  Tally tally_;
  bool driving_ = false;  // the simulation itself is calling into the desktop
  Nanos lastEventAt_ = 0;

  // Every delayed item the main queue scheduled: when, with what delay, and
  // when it really falls due (late on a loaded machine).
  struct Delayed {
    Nanos at, delay, due;
  };
  std::vector<Delayed> delayed_;
  double maxLateness_ = 0;
  std::optional<platform::SeededRandom> latenessRandom_;
  // Who asked for the activation of this program still on its way.
  bool userAskedForSelf_ = false;
  // When each change's last attempt really falls due, by the change's start.
  std::map<Nanos, Nanos> lastAttemptDue_;
  // The hand-back step of a refresh whose own activation the user's
  // Command-Tab superseded: either outcome there is the program's right.
  bool eitherFrontAccepted_ = false;
  // A refresh dropped while its hand-back was on its way: the program follows
  // that hand-back as its verification would, and gives the front away by then.
  std::optional<Nanos> handBackFollowedUntil_;
  // The user's activation of this program superseded without a change on screen.
  std::optional<Nanos> unseenSupersedeAt_;
  // The user chose this program while it was still active, superseding the
  // program's hand-back on its way: nothing changed on screen, so the program
  // cannot tell this from the hand-back still coming; until its follow-up is
  // over, either outcome is its right.
  std::optional<Nanos> unseenReturnUntil_;
  void noteUnseenReturn() {
    const auto pending = desktop().pendingActivation();
    if (desktop().isSelfActive() && pending && *pending != desktop().ownPID())
      unseenReturnUntil_ = now() + nanos(1.0) + 3 * kVerifyDelay + 3 * nanos(maxLateness_);
  }
  // The program's last request to activate another application.
  std::optional<pid_type> requested_;

  // What has been seen from outside.
  std::int64_t lastGeneration_ = -1;
  std::map<std::int64_t, Nanos> generationStarts_;
  std::vector<Refresh> refreshes_;
  struct ProgramSelection {
    Nanos at;
    platform::OSStatus status;
  };
  std::optional<ProgramSelection> lastProgramSelection_;
  struct Verification {
    std::int64_t generation;
    Nanos selectedAt;  // when the verified refresh started
  };
  std::optional<Verification> verified_;
  // Last time something other than a refresh could have changed the current
  // source or the one asked for: an application's own selection, a settings change.
  Nanos sourceDisturbedAt_ = 0;
  // A wake-up waiting for its notification, which starts a new change unless
  // a refresh has the focus (its own activations are not changes).
  struct Wake {
    Nanos at;
    std::int64_t generation;
    bool filtered;
  };
  std::optional<Wake> pendingWake_;
  Nanos lastFocusChangeAt_ = 0;  // by the user: the program's own hand-offs are not counted
  // Who should be in front whenever no refresh is live: the user's last
  // choice, or the target a refresh handed the focus back to.
  pid_type expectedFront_ = 0;
  Nanos lastLostNotificationAt_ = -1;
  std::map<pid_type, Nanos> lastHandBack_;
  std::map<pid_type, Nanos> lastLanding_;  // an application's own selection while it was in front
  std::vector<Settings> settings_;
};

// --- the sequence ---

void Sequence::setUp() {
  note("seed " + std::to_string(seed_) + ", mode " + profile_->name);
  home_ = std::make_unique<testing::TemporaryHome>();
  platform::resetForTesting();
  platform::setExitHandlerForTesting(
      [this](int status) { fail("the program exited with status " + std::to_string(status)); });

  auto& system = desktop();
  noBundle_ = system.launchApplication({0, std::nullopt, "无标识助手"});
  system.launchApplication({0, kNamelessID, std::nullopt});
  for (const auto& app : system.runningApplications())
    if (app.bundleID && app.pid != system.ownPID()) applications_.push_back(app.pid);

  // Sometimes an earlier run left rules, other sources or switching paused.
  if (random_.chance(0.3)) {
    Configuration stored;
    stored.enabled = random_.chance(0.7);
    for (int i = 0, n = static_cast<int>(random_.below(4)); i < n; ++i)
      stored.upsertRule(Rule{kRuleTargets[random_.below(kRuleTargets.size())], "规则" + std::to_string(i),
                             random_.chance(0.5) ? Mode::traditional : Mode::simplified});
    if (random_.chance(0.3)) stored.traditionalID = kSourceChoices[random_.below(kSourceChoices.size())];
    Store store;
    if (auto saved = store.save(stored); !saved) fail("could not store the earlier run's configuration");
    note("stored configuration: enabled " + std::to_string(stored.enabled) + ", " +
         std::to_string(stored.rules.size()) + " rules, traditional " + stored.traditionalID);
  }

  // Notifications come late, by a varying amount and so out of order, on
  // most desktops; on some as late as a second.
  const double latency = random_.chance(0.3) ? 0.02 : random_.uniform(0, random_.chance(0.2) ? 1.0 : 0.3);
  const double jitter = random_.chance(0.5) ? random_.uniform(0, 0.4) : 0;
  // The program's activations of others are sometimes refused or late, its
  // own may lag, and the main queue may run late on a loaded machine.
  const double refusal = random_.chance(0.4) ? random_.uniform(0, 0.5) : 0;
  const double lag = random_.chance(0.4) ? random_.uniform(0, 0.3) : 0;
  const double selfLag = random_.chance(0.4) ? random_.uniform(0, 0.3) : 0;
  maxLateness_ = random_.chance(0.5) ? random_.uniform(0, 0.2) : 0;
  system.setActivationNotificationLatency(latency);
  system.setHarshness({.notificationJitter = jitter,
                       .activationRefusalChance = refusal,
                       .activationLag = lag,
                       .selfActivationLag = selfLag});
  system.setRandomSeed(seed_);
  latenessRandom_.emplace(seed_ ^ 0x9e3779b97f4a7c15ULL);
  platform::MainQueue::main().setLatenessForTesting([this](double delay) { return lateness(delay); });
  note("notifications " + seconds(latency) + " s late, plus up to " + seconds(jitter) + "; activations refused " +
       seconds(refusal) + ", up to " + seconds(lag) + " s late, own up to " + seconds(selfLag) +
       " s; main queue up to " + seconds(maxLateness_) + " s late");

  platform::ProcessInfo::processInfo().setArguments({"velquin"});
  controller_ = AppDelegate::create();
  auto& application = platform::Application::sharedApplication();
  application.setDelegate(controller_);
  application.finishLaunching();
  // The launch's own activation of the settings window came before this.
  system.setObserver([this](const Observation& observation) { observe(observation); });
  lastFocusChangeAt_ = now();
  expectedFront_ = system.frontPID().value_or(0);
  // Launching shows the settings window: the user's own doing, however late it lands.
  userAskedForSelf_ = system.pendingActivation() == system.ownPID();
  settings_.push_back({now(), controller_->config, {}});
  for (const char* id : kSourceChoices) settings_.back().enabled[id] = sourceEnabled(id);
  note(std::string("launched, ") + (controller_->config.enabled ? "enabled" : "paused"));
  noteGeneration();
}

void Sequence::tearDown() {
  desktop().setObserver(nullptr);
  platform::setExitHandlerForTesting(nullptr);
  controller_.reset();
  platform::resetForTesting();
  platform::ProcessInfo::processInfo().setArguments({});
  home_.reset();
}

std::optional<std::string> Sequence::run() {
  setUp();
  const int events =
      profile_->minEvents + static_cast<int>(random_.below(profile_->maxEvents - profile_->minEvents + 1));
  int totalWeight = 0;
  for (int w : profile_->weights) totalWeight += w;

  for (int i = 0; i < events && !violation_; ++i) {
    const double gapKind = random_.uniform(0, 1);
    if (gapKind < profile_->shortGap) {
      runUntil(now() + nanos(random_.uniform(0, 0.15)));
    } else if (gapKind < profile_->shortGap + profile_->mediumGap) {
      runUntil(now() + nanos(random_.uniform(0.15, 0.7)));
    } else if (gapKind < profile_->shortGap + profile_->mediumGap + profile_->longGap) {
      runUntil(now() + nanos(random_.uniform(0.7, 1.6)));
    } else {
      runUntil(lastEventAt_ + kQuietPeriod);
      quietCheck();
      runUntil(now() + nanos(random_.uniform(0, 0.5)));
    }
    if (violation_) break;

    int pick = static_cast<int>(random_.below(static_cast<std::size_t>(totalWeight)));
    std::size_t kind = 0;
    while (pick >= profile_->weights[kind]) pick -= profile_->weights[kind++];
    // Pauses stay short, so that most quiet periods have something to check.
    if (!controller_->config.enabled && random_.chance(0.25))
      kind = static_cast<std::size_t>(random_.chance(0.5) ? Event::menuToggle : Event::switchChange);
    perform(static_cast<Event>(kind));
    successesSinceEvent_ = 0;
    ++tally_.byEvent[kind];
    ++tally_.events;
    lastEventAt_ = now();
    afterEvent();
  }
  if (!violation_) {
    runUntil(lastEventAt_ + kQuietPeriod);
    quietCheck();
  }
  tally_.sequences = 1;
  tearDown();
  return violation_;
}

void Sequence::perform(Event event) {
  auto& c = *controller_;
  auto& system = desktop();
  const std::string name = kEventNames[static_cast<std::size_t>(event)];
  switch (event) {
    case Event::activateApplication:
      activate(applications_[random_.below(applications_.size())]);
      break;
    case Event::activateNoBundle:
      activate(noBundle_);
      break;
    case Event::activateThisProgram: {
      const bool viaMenu = random_.chance(0.5);
      note(seconds(now()) + " " + name + (viaMenu ? " (settings item)" : " (Cmd-Tab)"));
      driving_ = true;
      // Cmd-Tab is the system's own activation, at once; the settings item
      // asks for this program's activation, which may lag.
      if (viaMenu) {
        c.showSettings();
      } else {
        if (system.pendingActivation() == system.ownPID() && !userAskedForSelf_ && liveRefresh())
          refreshes_.back().userSuperseded = true;
        noteUnseenReturn();
        system.activate(system.ownPID());
      }
      driving_ = false;
      break;
    }
    case Event::wake:
    case Event::sessionActive: {
      note(seconds(now()) + " " + name);
      const auto front = system.frontPID();
      const auto& switcher = *c.sessionSwitcher;
      const bool filtered =
          !front || (switcher.isRefreshing() && (front == system.ownPID() || front == switcher.targetPID));
      pendingWake_ = Wake{now(), c.activationGeneration, filtered};
      if (event == Event::wake) system.postWake();
      else system.postSessionDidBecomeActive();
      break;
    }
    case Event::menuToggle:
      note(seconds(now()) + " " + name + (c.config.enabled ? " → paused" : " → enabled"));
      c.toggleEnabled();
      break;
    case Event::switchChange: {
      // Mostly a flip; sometimes the state it already had.
      const bool on = random_.chance(0.8) ? !c.config.enabled : c.config.enabled;
      note(seconds(now()) + " " + name + (on ? " on" : " off"));
      c.pauseButton->setState(on ? 1 : 0);
      c.checkboxChanged();
      break;
    }
    case Event::ruleChange: {
      bringSettingsForward();
      const std::string bundleID = kRuleTargets[random_.below(kRuleTargets.size())];
      const Mode mode = random_.chance(0.5) ? Mode::traditional : Mode::simplified;
      c.config.upsertRule(Rule{bundleID, bundleID, mode});
      changeSettings(name + " " + bundleID + " → " + std::string(rawValue(mode)));
      break;
    }
    case Event::ruleRemoval: {
      bringSettingsForward();
      if (c.config.rules.empty()) {
        note(seconds(now()) + " " + name + " (no rules)");
        break;
      }
      const std::size_t index = random_.below(c.config.rules.size());
      const std::string bundleID = c.config.rules[index].bundleID;
      c.config.deleteRuleAt(index);
      changeSettings(name + " " + bundleID);
      break;
    }
    case Event::sourceChange: {
      bringSettingsForward();
      const bool traditional = random_.chance(0.5);
      const std::string id = kSourceChoices[random_.below(kSourceChoices.size())];
      (traditional ? c.config.traditionalID : c.config.simplifiedID) = id;
      changeSettings(name + (traditional ? " traditional → " : " simplified → ") + id);
      break;
    }
    case Event::sourceEnabling: {
      const std::string id = random_.chance(0.6) ? kZhuyin : kTraditional;
      const bool enable = !sourceEnabled(id);
      system.setInputSourceEnabled(id, enable);
      sourceDisturbedAt_ = now();
      note(seconds(now()) + " " + name + " " + id + (enable ? " enabled" : " disabled"));
      settings_.push_back({now(), c.config, {}});
      for (const char* choice : kSourceChoices) settings_.back().enabled[choice] = sourceEnabled(choice);
      break;
    }
    case Event::refusal: {
      static constexpr std::array kCounts{1, 1, 2, 3, 5, -1, 0};
      const int count = kCounts[random_.below(kCounts.size())];
      const platform::OSStatus status = random_.chance(0.5) ? -25 : -50;
      system.refuseSelections(status, count);
      note(seconds(now()) + " " + name + " " + std::to_string(status) + " × " +
           (count < 0 ? std::string("all") : std::to_string(count)));
      break;
    }
    case Event::lostNotifications: {
      const int count = 1 + static_cast<int>(random_.below(3));
      system.loseActivationNotifications(count);
      note(seconds(now()) + " " + name + " × " + std::to_string(count));
      break;
    }
    case Event::lateOverride: {
      // One habit per application: a later one replaces it.
      const std::string bundleID = kRuleTargets[random_.below(6)];
      const double delay = random_.uniform(0.05, 1.8);
      const std::string id = kSourceChoices[random_.below(3)];
      overrides_[bundleID] = {delay, id};
      system.clearOverrides();
      for (const auto& [app, habit] : overrides_) system.overrideSourceAfterActivation(app, habit.first, habit.second);
      note(seconds(now()) + " " + name + " " + bundleID + " selects " + id + " " + seconds(delay) +
           " s after each activation");
      break;
    }
    case Event::clearOverrides:
      overrides_.clear();
      system.clearOverrides();
      note(seconds(now()) + " " + name);
      break;
    case Event::quit: {
      std::vector<pid_type> running;
      for (pid_type pid : applications_)
        if (system.isRunning(pid)) running.push_back(pid);
      if (running.size() <= 1) {
        note(seconds(now()) + " " + name + " (too few running)");
        break;
      }
      const auto front = system.frontPID();
      const bool frontQuits = front && *front != system.ownPID() && system.isRunning(*front) && random_.chance(0.5) &&
                              std::find(running.begin(), running.end(), *front) != running.end();
      const pid_type pid = frontQuits ? *front : running[random_.below(running.size())];
      note(seconds(now()) + " " + name + " " + nameOf(pid));
      quit_.push_back({pid, *system.application(pid)});
      // A refresh whose target quits has nobody to hand the focus to; this
      // program then gives the front away, to an application the system chooses.
      if (expectedFront_ == pid) expectedFront_ = 0;
      system.terminateApplication(pid);
      break;
    }
    case Event::launch: {
      if (quit_.empty()) {
        note(seconds(now()) + " " + name + " (none quit)");
        break;
      }
      const std::size_t index = random_.below(quit_.size());
      const auto app = quit_[index].description;
      quit_.erase(quit_.begin() + static_cast<std::ptrdiff_t>(index));
      system.launchApplication(app);  // same pid: nothing else took it
      note(seconds(now()) + " " + name + " " + nameOf(app.pid));
      break;
    }
    case Event::nothingInFront:
      note(seconds(now()) + " " + name);
      system.clearFront();
      expectedFront_ = 0;
      break;
    case Event::count:
      break;
  }
}

void Sequence::activate(pid_type pid) {
  note(seconds(now()) + " activate " + nameOf(pid) + (desktop().isRunning(pid) ? "" : " (not running)"));
  // Activating the application in front changes nothing on screen, yet it
  // supersedes this program's activation on its way: unseen by the program.
  if (userAskedForSelf_ && desktop().pendingActivation() == desktop().ownPID() && desktop().frontPID() == pid)
    unseenSupersedeAt_ = now();
  driving_ = true;
  desktop().activate(pid);
  driving_ = false;
}

// A change in the settings window takes a click there: this program comes to
// the front first, as the system's own activation, at once.
void Sequence::bringSettingsForward() {
  noteUnseenReturn();
  driving_ = true;
  controller_->window->makeKeyAndOrderFront();
  desktop().activate(desktop().ownPID());
  driving_ = false;
}

void Sequence::changeSettings(const std::string& what) {
  note(seconds(now()) + " " + what + " (in the settings window)");
  sourceDisturbedAt_ = now();
  controller_->configurationChanged();
  settings_.push_back({now(), controller_->config, {}});
  for (const char* id : kSourceChoices) settings_.back().enabled[id] = sourceEnabled(id);
}

// --- time and the checks after each instant ---

void Sequence::runUntil(Nanos t) {
  auto& queue = platform::MainQueue::main();
  while (!violation_) {
    const double due = queue.nextDueTime();
    if (due < 0 || nanos(due) > t) break;
    const Nanos until = now();
    std::erase_if(delayed_, [until](const Delayed& d) { return d.due < until; });
    const Snapshot before = snapshot();
    queue.advance(static_cast<double>(std::max<Nanos>(0, nanos(due) - now())) / 1e9);
    afterInstant(before);
  }
  if (!violation_ && t > now()) queue.advance(static_cast<double>(t - now()) / 1e9);
}

Sequence::Snapshot Sequence::snapshot() const {
  const auto& c = *controller_;
  return {c.activationGeneration, c.synchronizedGeneration, c.testEvents, c.recentOutcome, c.lastError};
}

void Sequence::afterInstant(const Snapshot& before) {
  checkResults(before);
  // The wake-up's notification is delivered in the first instant after the event.
  if (pendingWake_ && pendingWake_->at == now()) {
    if (!pendingWake_->filtered && controller_->activationGeneration == pendingWake_->generation)
      fail("a wake-up started no new change for " + nameOf(desktop().frontPID().value_or(0)));
    pendingWake_.reset();
  }
  noteGeneration();
  checkBounds();
  noteEndedRefresh();
  checkFocus();
}

void Sequence::afterEvent() {
  noteGeneration();
  checkBounds();
  noteEndedRefresh();
  checkFocus();
}

void Sequence::noteGeneration() {
  const std::int64_t generation = controller_->activationGeneration;
  if (generation == lastGeneration_) return;
  if (generation < lastGeneration_) fail("activationGeneration went back from " + std::to_string(lastGeneration_));
  lastGeneration_ = generation;
  generationStarts_[generation] = now();
  trace(seconds(now()) + "   generation " + std::to_string(generation));
}

void Sequence::checkBounds() {
  if (controller_->testEvents.size() > kTestEventLimit)
    fail("testEvents holds " + std::to_string(controller_->testEvents.size()) + " records");
}

// No refresh may leave this program in front: every cause of a drop either
// brings another application there (the user's) or hands the focus back (a
// pause). The program borrows the focus only while a refresh is live.
void Sequence::checkFocus() {
  // The program never withdraws an activation of itself the user asked for:
  // it lands, or the user's own later choice supersedes it.
  if (userAskedForSelf_ && desktop().pendingActivation() != desktop().ownPID())
    return fail("the program withdrew the activation of this program the user asked for");
  if (liveRefresh()) return;
  if (handBackFollowedUntil_ && now() <= *handBackFollowedUntil_ && desktop().isSelfActive()) return;
  // An activation on its way lands, or is superseded, within its lag.
  if (desktop().pendingActivation()) return;
  const auto front = desktop().frontPID();
  if (unseenReturnUntil_ && now() <= *unseenReturnUntil_) {
    expectedFront_ = front.value_or(0);
    return;
  }
  if (eitherFrontAccepted_) {
    eitherFrontAccepted_ = false;
    expectedFront_ = front.value_or(0);
    return;
  }
  if (expectedFront_ == 0) {
    if (front) fail(nameOf(*front) + " is in front, but the user left nothing there");
    return;
  }
  if (front != expectedFront_)
    fail(nameOf(front.value_or(0)) + " is in front, but the user last chose " + nameOf(expectedFront_));
}

// A refresh's result can only come from its verification, 0.12 s after its
// hand-back step ran, and only while its generation is still the current one. Immediate
// failures (the selection itself failed) come from an attempt.
void Sequence::checkResults(const Snapshot& before) {
  const auto& c = *controller_;
  const std::string notHeld = sessionDidNotHoldError().localizedDescription;
  const bool succeeded = c.synchronizedGeneration != before.synchronized || c.testEvents != before.events ||
                         c.recentOutcome != before.outcome;
  const bool errorChanged = c.lastError != before.error;
  const bool failedToHold = errorChanged && c.lastError == notHeld;
  const bool selectionFailed = errorChanged && !c.lastError.empty() && !failedToHold;

  if (succeeded || failedToHold) {
    const std::string what = succeeded ? "a successful refresh result" : "a failed refresh result";
    ++(succeeded ? tally_.successes : tally_.failures);
    const Refresh* refresh = refreshes_.empty() ? nullptr : &refreshes_.back();
    trace(seconds(now()) + "   result: " + (succeeded ? "verified" : c.lastError));
    if (!refresh || !refresh->handBackAt) return fail(what + " acted for a refresh that never handed the focus back");
    if (!verifiesNow(*refresh->handBackAt))
      return fail(what + " acted, but no live refresh verified now (at most one refresh is live)");
    if (before.generation != refresh->generation) {
      return fail(what + " acted after its generation moved on (" + std::to_string(refresh->generation) + " → " +
                  std::to_string(before.generation) + ")");
    }
    if (succeeded) {
      // One front change, one completed refresh, unless something moved the
      // source or what it should be after the last one.
      if (successesSinceEvent_ > 0 && sourceDisturbedAt_ < lastSuccessStart_)
        return fail("a second completed refresh of " + nameOf(refresh->target) + " for one front change");
      ++successesSinceEvent_;
      lastSuccessStart_ = refresh->start;
      if (!c.lastError.empty()) return fail("an error stays on the status line after a success: " + c.lastError);
      if (c.testEvents.empty()) return fail("a success recorded no test event");
      // A rule changed while the refresh ran: the verified source is no
      // longer the one asked for, and the status line waits for the next.
      const auto& verified = c.testEvents.back();
      const bool stillAsked =
          c.config.sourceIDFor(c.config.modeFor(verified.at("app"))) == verified.at("expected");
      if (c.statusLabel->stringValue() != (stillAsked ? c.recentOutcome : std::string("等待应用切换")))
        return fail("the status line reads " + c.statusLabel->stringValue() + " after a success");
      verified_ = Verification{refresh->generation, refresh->start};
      if (c.synchronizedGeneration != refresh->generation)
        return fail("the verified generation is not the refresh's " + std::to_string(refresh->generation));
      if (c.testEvents.empty()) return fail("a success recorded no test event");
      const auto& record = c.testEvents.back();
      const auto front = desktop().application(refresh->target);
      if (record.at("expected") != record.at("actual") || !front || record.at("app") != front->bundleID.value_or(""))
        return fail("the test event does not record a verified switch of " + nameOf(refresh->target));
    }
  } else if (selectionFailed) {
    ++tally_.failures;
    trace(seconds(now()) + "   result: " + c.lastError);
    // Decidable only when no change began in this instant.
    if (before.generation == c.activationGeneration) requireAttemptTime("a failed selection", before.generation);
  }
}

// --- from inside the program's calls ---

void Sequence::observe(const Observation& observation) {
  if (violation_) return;
  switch (observation.kind) {
    case Observation::Kind::selection:
      if (driving_) return;
      programSelected(observation);
      return;
    case Observation::Kind::applicationSelection:
      if (driving_) return;
      // An application's own selection (its habit after an activation).
      if (auto front = desktop().frontPID()) lastLanding_[*front] = now();
      sourceDisturbedAt_ = now();
      trace(seconds(now()) + "   " + nameOf(desktop().frontPID().value_or(0)) + " selects " + observation.sourceID +
            " itself");
      return;
    case Observation::Kind::activation:
      if (driving_) {
        if (observation.previousFront != observation.pid) lastFocusChangeAt_ = now();
        expectedFront_ = observation.pid;
        userAskedForSelf_ = false;
        requested_.reset();
        return;
      }
      if (observation.pid == desktop().ownPID()) programActivatedItself(observation);
      else programLanded(observation);
      return;
    case Observation::Kind::activationRequest:
      if (observation.pid == desktop().ownPID()) {
        if (!driving_ && userAskedForSelf_ && desktop().pendingActivation() == desktop().ownPID())
          return fail("a refresh's own activation superseded the activation of this program the user asked for");
        userAskedForSelf_ = driving_;
        requested_.reset();
        if (!driving_) programStartedRefresh(observation);
        return;
      }
      if (driving_) return;
      if (userAskedForSelf_ && desktop().pendingActivation() == desktop().ownPID())
        return fail("the program activated " + nameOf(observation.pid) +
                    ", withdrawing the activation of this program the user asked for");
      programHandedBack(observation);
      return;
    case Observation::Kind::lostNotification:
      lastLostNotificationAt_ = now();
      trace(seconds(now()) + "   notification lost for " + nameOf(observation.pid));
      return;
  }
}

void Sequence::programSelected(const Observation& observation) {
  trace(seconds(now()) + "   program selects " + observation.sourceID + " → " + std::to_string(observation.status));
  requireEnabled("selected " + observation.sourceID);
  requireAttemptTime("a selection", controller_->activationGeneration);
  requireNoLiveRefresh("selected " + observation.sourceID);
  lastProgramSelection_ = ProgramSelection{now(), observation.status};
}

// A refresh starts by asking for this program's activation, right after its
// selection (none when the source was current already); the target is in front.
void Sequence::programStartedRefresh(const Observation& observation) {
  ++tally_.refreshesStarted;
  requireEnabled("started a refresh");
  requireAttemptTime("a refresh start", controller_->activationGeneration);
  requireNoLiveRefresh("started a refresh");
  const auto front = observation.previousFront;
  if (!front || *front == desktop().ownPID()) return fail("a refresh started without an application in front");
  trace(seconds(now()) + "   refresh of " + nameOf(*front) + " starts, generation " +
        std::to_string(controller_->activationGeneration));
  // A verified change is refreshed again only when something may have moved
  // the source after the verified refresh selected it.
  if (verified_ && verified_->generation == controller_->activationGeneration &&
      sourceDisturbedAt_ < verified_->selectedAt) {
    return fail("refreshed generation " + std::to_string(verified_->generation) + " again, verified by the refresh of " +
                seconds(verified_->selectedAt) + " and its source untouched since");
  }
  Refresh refresh{now(), controller_->activationGeneration, controller_->sessionSwitcher->generation, *front,
                  std::nullopt};
  refreshes_.push_back(refresh);
}

// The refresh's own activation, at its start or, lagging, later; or the
// settings item's, lagging.
void Sequence::programActivatedItself(const Observation& observation) {
  if (!observation.late) {
    if (refreshes_.empty() || refreshes_.back().start != now())
      fail("the program activated itself other than at a refresh's start");
    return;
  }
  ++tally_.lateLandings;
  trace(seconds(now()) + "   this program's activation lands" + (userAskedForSelf_ ? " (the settings item)" : ""));
  if (userAskedForSelf_) {
    if (observation.previousFront != observation.pid) lastFocusChangeAt_ = now();
    expectedFront_ = observation.pid;
    userAskedForSelf_ = false;
  }
}

// The program asks for another application's activation: a refresh's
// hand-back, or a pause handing back the focus the refresh held.
void Sequence::programHandedBack(const Observation& observation) {
  trace(seconds(now()) + "   program activates " + nameOf(observation.pid) +
        (observation.granted ? (observation.late ? " (late)" : "") : " (refused)"));
  requested_ = observation.pid;
  if (!observation.granted) ++tally_.refusedActivations;
  Refresh* refresh = refreshes_.empty() ? nullptr : &refreshes_.back();
  const auto& switcher = *controller_->sessionSwitcher;
  const bool fromHandBackStep =
      refresh && switcher.isRefreshing() && switcher.generation == refresh->switcherGeneration;
  // Following a dropped refresh's hand-back: with the target gone it gives the front away.
  if (!fromHandBackStep && refresh && refresh->ended && handBackFollowedUntil_ && now() <= *handBackFollowedUntil_ &&
      refresh->target == observation.pid && observation.previousFront == desktop().ownPID() && !observation.granted)
    return;
  // Pausing while a refresh holds the focus gives it back to the target at once.
  if (!fromHandBackStep && !controller_->config.enabled && refresh && !refresh->handedBack && !refresh->handBackAt &&
      controller_->activationGeneration > refresh->generation) {
    if (refresh->target != observation.pid || observation.previousFront != desktop().ownPID())
      return fail("pausing handed the focus from " + nameOf(observation.previousFront.value_or(0)) + " to " +
                  nameOf(observation.pid) + ", not back to " + nameOf(refresh->target));
    ++tally_.handedBackByPause;
    refresh->handedBack = true;
    return;
  }
  // A hand-back that never landed: the verification gives the front away.
  if (!fromHandBackStep && refresh && refresh->handBackAt && refresh->target == observation.pid &&
      observation.previousFront == desktop().ownPID() && verifiesNow(*refresh->handBackAt)) {
    lastHandBack_[observation.pid] = now();
    return;
  }
  requireEnabled("activated " + nameOf(observation.pid));
  if (!fromHandBackStep || refresh->handBackAt || !fallsDueNow(refresh->start, kHandBackDelay))
    return fail("the program activated " + nameOf(observation.pid) + " other than at the live refresh's hand-back");
  if (refresh->target != observation.pid)
    return fail("the refresh of " + nameOf(refresh->target) + " handed the focus to " + nameOf(observation.pid));
  if (controller_->activationGeneration != refresh->generation) {
    return fail("a refresh handed the focus back after its generation moved on (" +
                std::to_string(refresh->generation) + " → " + std::to_string(controller_->activationGeneration) + ")");
  }
  // The hand-back may take the focus from this program (also when the user
  // brought it to the front meanwhile) or find the target there already, but
  // never from an application the user chose since.
  if (observation.previousFront != desktop().ownPID() && observation.previousFront != observation.pid)
    return fail("the refresh took the focus from " + nameOf(observation.previousFront.value_or(0)));
  refresh->handBackAt = now();
  refresh->handedBack = true;
  refresh->selfLate = observation.previousFront != desktop().ownPID();
  lastHandBack_[observation.pid] = now();
  if (refresh->userSuperseded) eitherFrontAccepted_ = true;
}

// Another application comes to the front by the program's doing: its
// hand-back landing (at once or late), or the system's choice when this
// program gave up the front it held.
void Sequence::programLanded(const Observation& observation) {
  const bool asked = requested_ == observation.pid;
  const bool gaveUpFront = observation.previousFront == desktop().ownPID();
  if (!asked && !gaveUpFront)
    return fail("the program brought " + nameOf(observation.pid) + " to the front without asking for it");
  if (observation.late) ++tally_.lateLandings;
  if (!asked) {
    ++tally_.frontsGivenAway;
    trace(seconds(now()) + "   this program gives the front to " + nameOf(observation.pid));
    successesSinceEvent_ = 0;  // a front change of its own
    lastFocusChangeAt_ = now();
  } else if (observation.late) {
    trace(seconds(now()) + "   " + nameOf(observation.pid) + "'s activation lands");
  }
  requested_.reset();
  lastHandBack_[observation.pid] = now();
  expectedFront_ = observation.pid;
}

void Sequence::requireEnabled(const std::string& what) {
  if (!controller_->config.enabled) fail("the program " + what + " while paused");
}

double Sequence::lateness(double delaySeconds) {
  const double late = maxLateness_ > 0 ? latenessRandom_->uniform(0, maxLateness_) : 0;
  const Nanos at = now();
  const Nanos delay = nanos(delaySeconds);
  delayed_.push_back({at, delay, at + delay + nanos(late)});
  if (std::llabs(delay - kLastAttempt) <= 10) lastAttemptDue_[at] = at + delay + nanos(late);
  return late;
}

bool Sequence::fallsDueNow(Nanos scheduledAt, Nanos delay) const {
  constexpr Nanos kSlack = 10;  // the queue's own rounding to whole nanoseconds
  const Nanos t = now();
  return std::any_of(delayed_.begin(), delayed_.end(), [&](const Delayed& d) {
    return std::llabs(d.at - scheduledAt) <= kSlack && std::llabs(d.delay - delay) <= kSlack &&
           std::llabs(d.due - t) <= kSlack;
  });
}

bool Sequence::verifiesNow(Nanos handBackAt) const {
  const Nanos t = now();
  return std::any_of(delayed_.begin(), delayed_.end(), [&](const Delayed& d) {
    return d.at >= handBackAt && std::llabs(d.delay - kVerifyDelay) <= 10 && std::llabs(d.due - t) <= 10;
  });
}

// An attempt acts only when one of its four delayed items, scheduled by the
// change, falls due, and only while that change is the current generation.
// Work of an earlier generation falls due at that generation's times, which a
// later change only shares by chance.
void Sequence::requireAttemptTime(const std::string& what, std::int64_t generation) {
  auto start = generationStarts_.find(generation);
  if (start == generationStarts_.end())
    return fail(what + " in the instant generation " + std::to_string(generation) + " began: stale work acted");
  for (Nanos delay : kAttemptDelays)
    if (fallsDueNow(start->second, delay)) return;
  fail(what + " " + seconds(now() - start->second) + " s into generation " + std::to_string(generation) +
       ", when none of its attempts fell due: stale work acted");
}

// At a selection the new refresh has already dropped any earlier one, so the
// switcher's state cannot tell; the earlier refresh was live at the last look
// and nothing but this refresh's own drop ended it (its verification falling
// due in this instant counts as having ended it).
void Sequence::requireNoLiveRefresh(const std::string& what) {
  if (refreshes_.empty()) return;
  const Refresh& last = refreshes_.back();
  if (last.ended || controller_->sessionSwitcher->generation != last.switcherGeneration + 1) return;
  if (last.handBackAt && verifiesNow(*last.handBackAt)) return;
  fail("the program " + what + " while the refresh of " + nameOf(last.target) + " from " + seconds(last.start) +
       " was live");
}

// Live: the switcher still runs it, and no newer change came.
bool Sequence::isLive(const Refresh& refresh) const {
  const auto& switcher = *controller_->sessionSwitcher;
  return controller_->activationGeneration == refresh.generation && switcher.isRefreshing() &&
         switcher.generation == refresh.switcherGeneration;
}

void Sequence::noteEndedRefresh() {
  if (refreshes_.empty() || refreshes_.back().ended || isLive(refreshes_.back())) return;
  refreshes_.back().ended = true;
  const Refresh& ended = refreshes_.back();
  const auto pending = desktop().pendingActivation();
  if ((pending && *pending == ended.target) || ((ended.handBackAt || ended.handedBack) && desktop().isSelfActive()))
    handBackFollowedUntil_ = now() + nanos(1.0) + 2 * kVerifyDelay + 2 * nanos(maxLateness_);
}

// --- the quiet period ---

// After 2 s without events, the application in front types with the source
// its rule asks for, whenever switching is enabled and that source is enabled;
// unless a fault happened that the program is not meant to put right.
void Sequence::quietCheck() {
  for (int i = 0; i < 40 && liveRefresh(); ++i) runUntil(now() + 50_ms);  // a refresh still running finishes first
  if (violation_) return;
  auto skip = [this](const char* reason) { ++tally_.quietSkipped[reason]; };

  const auto& c = *controller_;
  auto& system = desktop();
  if (!c.config.enabled) return skip("paused");
  const auto front = system.frontPID();
  if (!front) return skip("nothing in front");
  if (*front == system.ownPID()) return skip("this program in front");
  const auto app = system.application(*front);
  if (!app || !app->bundleID) return skip("no bundle identifier");
  if (liveRefresh()) return fail("still refreshing 2 s after the last event");

  const Nanos changeStart = generationStarts_.at(c.activationGeneration);
  // On a loaded queue the last attempt runs late: the checks follow it as it ran.
  const auto lastAttemptDue = lastAttemptDue_.find(changeStart);
  const Nanos lastAttempt = lastAttemptDue != lastAttemptDue_.end() ? lastAttemptDue->second : changeStart + kLastAttempt;
  const std::string expected = expectedSource(c.config, *app->bundleID);

  // A notification was lost since the change began, and the program still
  // takes the front application for the one it last saw: the user switched
  // away and back between two ticks of the timer, which compares process
  // identifiers only, so the program never learnt of it.
  if (changeStart < lastFocusChangeAt_ && lastLostNotificationAt_ >= changeStart && c.lastObservedPID == *front)
    return skip("lost notifications");
  // No refresh starts while the user's activation of this program may be on
  // its way (0.6 s); one the user superseded unseen holds the attempts back.
  if (unseenSupersedeAt_ && *unseenSupersedeAt_ >= changeStart - 600_ms && *unseenSupersedeAt_ <= lastAttempt &&
      c.lastObservedPID == *front)
    return skip("own activation superseded unseen");
  // Settings are read by the attempts; one changed after the last attempt
  // waits for the next activation.
  const Settings& then = settingsAt(lastAttempt);
  if (expectedSource(then.config, *app->bundleID) != expected || then.enabled.at(expected) != sourceEnabled(expected))
    return skip("settings changed after the last attempt");
  if (!sourceEnabled(expected)) return skip("source not enabled");
  // The last selection of this change was refused: no attempt was left to retry.
  if (lastProgramSelection_ && lastProgramSelection_->at >= changeStart && lastProgramSelection_->status != 0)
    return skip("last selection refused");
  // This program's own activation came later than the last refresh's
  // hand-back: the input session was never refreshed, and that refresh failed
  // (its error on the status line until a save cleared it).
  if (!refreshes_.empty() && refreshes_.back().start >= changeStart && refreshes_.back().selfLate &&
      (!verified_ || verified_->selectedAt != refreshes_.back().start))
    return skip("own activation late");
  // The application selected a source itself after the last attempt or
  // after the program's last selection: nothing is left to put that right (an
  // attempt while that refresh runs is dropped on purpose, and the refresh
  // reports that the source did not hold). Only an override that landed counts.
  if (auto landing = lastLanding_.find(*front); landing != lastLanding_.end()) {
    const bool afterLastAttempt = landing->second >= lastAttempt;
    const bool afterLastSelection = !lastProgramSelection_ || landing->second >= lastProgramSelection_->at;
    if (afterLastAttempt || afterLastSelection) return skip("late override");
  }

  ++tally_.quietChecked;
  // Every change is refreshed once at least, even when the source was already right.
  if (auto handBack = lastHandBack_.find(*front); handBack == lastHandBack_.end() || handBack->second < changeStart)
    return fail("the change of " + seconds(changeStart) + " never refreshed " + nameOf(*front));
  const std::string typing = system.effectiveSourceID(*front);
  trace(seconds(now()) + "   quiet: " + nameOf(*front) + " types with " + typing);
  if (typing != expected) {
    fail("after a quiet 2 s " + nameOf(*front) + " types with " + typing + ", but its rule asks for " + expected);
  }
}

const Sequence::Settings& Sequence::settingsAt(Nanos t) const {
  const Settings* found = &settings_.front();
  for (const auto& settings : settings_)
    if (settings.since < t) found = &settings;  // a change in that very instant came after the attempt
  return *found;
}

bool Sequence::sourceEnabled(const std::string& id) const {
  for (const auto& source : desktop().inputSources())
    if (source->id == id) return source->enabled && source->selectCapable;
  return false;
}

std::string Sequence::nameOf(pid_type pid) const {
  if (pid == desktop().ownPID()) return "Velquin";
  auto app = desktop().application(pid);
  if (!app) return "pid " + std::to_string(pid);
  return app->bundleID.value_or(app->localizedName.value_or("?") + " (no bundle identifier)");
}

void Sequence::fail(const std::string& message) {
  if (violation_) return;
  violation_ = seconds(now()) + ": " + message;
  note("VIOLATION " + *violation_);
}

void Sequence::note(const std::string& line) { log_.push_back(line); }

// --- running seeds ---

std::optional<std::uint64_t> environmentNumber(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::strtoull(value, nullptr, 10);
}

// Every settings change is saved to the user defaults, which wait for the
// disk on each save; the sequences' homes go to memory when there is a place.
class HomesInMemory {
 public:
  HomesInMemory() {
    std::error_code error;
    if (!std::filesystem::is_directory("/dev/shm", error) || access("/dev/shm", W_OK) != 0) return;
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    setenv("TMPDIR", "/dev/shm", 1);
    active_ = true;
  }
  ~HomesInMemory() {
    if (!active_) return;
    if (saved_) setenv("TMPDIR", saved_->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  HomesInMemory(const HomesInMemory&) = delete;
  HomesInMemory& operator=(const HomesInMemory&) = delete;

 private:
  bool active_ = false;
  std::optional<std::string> saved_;
};

// This test binary, for the replay command.
std::string programPath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("simulation_tests") : path.string();
}

// Runs `count` sequences from `firstSeed`; reports each failing seed with
// the trace of a replay.
Tally runSequences(std::uint64_t firstSeed, std::uint64_t count, bool printTrace) {
  const HomesInMemory homes;
  Tally total;
  for (std::uint64_t seed = firstSeed; seed < firstSeed + count; ++seed) {
    Sequence sequence(seed, printTrace);
    const auto violation = sequence.run();
    total.add(sequence.tally());
    if (printTrace) {
      for (const auto& line : sequence.log()) std::cout << line << "\n";
    }
    if (!violation) continue;
    // Replays are exact: run it again with the program's side traced too.
    Sequence replay(seed, true);
    replay.run();
    std::string trace;
    for (const auto& line : replay.log()) trace += "  " + line + "\n";
    ADD_FAILURE() << "seed " << seed << " (mode " << sequence.profileName() << "): " << *violation
                  << "\nreplay: VELQUIN_SIM_SEED=" << seed << " " << programPath()
                  << " --gtest_filter='Blocks/SwitchingSimulation.*/0'\n"
                  << trace;
  }
  return total;
}

void printTally(const Tally& tally) {
  std::cout << tally.sequences << " sequences, " << tally.events << " events, " << tally.refreshesStarted
            << " refreshes (" << tally.successes << " verified, " << tally.failures << " failed), "
            << tally.handedBackByPause << " handed back by a pause, " << tally.refusedActivations
            << " activations refused, " << tally.lateLandings << " landed late, " << tally.frontsGivenAway
            << " fronts given away, " << tally.quietChecked
            << " quiet checks applied";
  for (const auto& [reason, n] : tally.quietSkipped) std::cout << ", " << n << " skipped: " << reason;
  std::cout << std::endl;
}

// CI runs seeds 1 … kBlocks × kSequencesPerBlock, in blocks that ctest runs in
// parallel. Under the sanitizers a sequence costs about twelve times as much:
// that build runs the first 5,000 seeds, so that the whole test command stays
// well within CI's time on 2 cores.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kBlocks = 20;
constexpr std::uint64_t kSequencesPerBlock = 250;
#else
constexpr std::uint64_t kBlocks = 40;
constexpr std::uint64_t kSequencesPerBlock = 500;
#endif

class SwitchingSimulation : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SwitchingSimulation, InvariantsHoldForEverySeed) {
  const auto seed = environmentNumber("VELQUIN_SIM_SEED");
  const auto sequences = environmentNumber("VELQUIN_SIM_SEQUENCES");
  if (seed || sequences) {
    if (GetParam() != 0) GTEST_SKIP() << "a chosen run goes in the first block";
    const Tally tally = runSequences(seed.value_or(1), sequences.value_or(1), seed && !sequences);
    printTally(tally);
    return;
  }

  const Tally tally = runSequences(1 + GetParam() * kSequencesPerBlock, kSequencesPerBlock, false);
  printTally(tally);
  // The run exercised what it claims to check.
  EXPECT_EQ(tally.sequences, kSequencesPerBlock);
  for (std::size_t kind = 0; kind < tally.byEvent.size(); ++kind)
    EXPECT_GT(tally.byEvent[kind], 0u) << kEventNames[kind];
  EXPECT_GT(tally.successes, tally.sequences) << "verified refreshes";
  EXPECT_GT(tally.failures, 0u) << "failed refreshes";
  EXPECT_GT(tally.refusedActivations, 0u) << "refused activations";
  EXPECT_GT(tally.lateLandings, 0u) << "activations that landed late";
  EXPECT_GT(tally.quietChecked, tally.sequences) << "quiet periods whose source was checked";
  for (const char* reason : {"late override", "last selection refused", "own activation late"})
    EXPECT_GT(tally.quietSkipped.contains(reason) ? tally.quietSkipped.at(reason) : 0u, 0u) << reason;
}

INSTANTIATE_TEST_SUITE_P(Blocks, SwitchingSimulation, ::testing::Range<std::uint64_t>(0, kBlocks));

}  // namespace
}  // namespace velquin
