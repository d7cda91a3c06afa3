// --minimized-regression: switches between Discord and WeChat with the settings
// window minimized, with late overrides, a rapid switch and a paused scenario,
// and reports one check per step and scenario.
#include <iostream>

#include <nlohmann/json.hpp>

#include "main/scripted_run.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/text.h"
#include "platform/workspace/application_roles.h"
#include "switching/app_delegate.h"

namespace velquin {

namespace {

constexpr const char* kReportFileName = "Velquin-minimized-regression.json";
constexpr double kFirstStepDelay = 1.0;
// Counted from the step's activation, like kStepCheckDelay: an override at 0.55 s leaves 1.25 s
// for the source to be put back before the check at 1.8 s.
constexpr double kLateOverrideDelay = 0.55;
constexpr double kStepCheckDelay = 1.8;
// Both rapid delays count from Discord's activation, so WeChat, activated at 0.17 s, has 1.53 s to
// settle before the check at 1.7 s.
constexpr double kRapidSecondActivation = 0.17;
constexpr double kRapidCheckDelay = 1.7;
constexpr double kPausedCheckDelay = 0.8;
constexpr double kReportDelay = 0.5;

// Whether the last switch verified for `bundleID` since the events were
// cleared gave it `sourceID`.
bool verifiedSwitch(const std::vector<TestEvent>& events, const std::optional<std::string>& bundleID,
                    const std::string& sourceID) {
  if (!bundleID) return false;
  // Newest first: the latest event for the application decides alone, so a correct switch followed
  // by a wrong one gives false.
  for (auto event = events.rbegin(); event != events.rend(); ++event) {
    if (event->at("app") != *bundleID) continue;
    return event->at("expected") == sourceID && event->at("actual") == sourceID;
  }
  return false;
}

std::string frontBundleID() {
  auto front = platform::Workspace::sharedWorkspace().frontmostApplication();
  return front ? front->bundleIdentifier().value_or("") : "";
}

// A scenario's record: `expectedFront` in front with `expectedSource` current,
// and `alsoHolds`.
nlohmann::json scenarioCheck(const char* scenario, const platform::RunningApplication& expectedFront,
                             const std::string& expectedSource, bool alsoHolds = true) {
  const std::string front = frontBundleID();
  const std::string actual = InputSources::currentSourceID();
  const auto& expectedID = expectedFront.bundleIdentifier();
  return {
      {"scenario", scenario},
      {"front", front},
      {"actual", actual},
      {"passed", expectedID.has_value() && *expectedID == front && actual == expectedSource && alsoHolds},
  };
}

}  // namespace

// The state of one run, held by shared pointer in the timers and the interruption handler, so it
// outlives the call that started it. It carries the check records forward and whatever has to be
// put back at the end.
struct AppDelegate::RegressionRun {
  struct Step {
    bool discord;
    Mode expected;
    bool lateOverride;
  };
  // Discord and WeChat alternate, so each step changes both the front application and the expected
  // source. The third and fourth steps add a late override, one for each application.
  static constexpr Step kSteps[] = {
      {true, Mode::traditional, false}, {false, Mode::simplified, false}, {true, Mode::traditional, true},
      {false, Mode::simplified, true},  {true, Mode::traditional, false}, {false, Mode::simplified, false},
  };
  static constexpr std::size_t kStepCount = sizeof(kSteps) / sizeof(kSteps[0]);

  platform::RunningApplication discord;
  platform::RunningApplication weChat;
  Configuration savedConfiguration;
  std::string savedSource;
  std::optional<platform::RunningApplication> savedFront;
  nlohmann::json checks = nlohmann::json::array();

  const platform::RunningApplication& application(const Step& step) const { return step.discord ? discord : weChat; }
};

void AppDelegate::runMinimizedRegression() {
  const Configuration savedConfiguration = config;
  const std::string savedSource = InputSources::currentSourceID();
  const auto savedFront = platform::Workspace::sharedWorkspace().frontmostApplication();

  const std::string discordID = platform::roles::discord();
  const std::string weChatID = platform::roles::weChat();
  auto discord = firstRunning(discordID);
  auto weChat = firstRunning(weChatID);
  // Both early returns come before the configuration is changed, so neither has anything to
  // restore.
  if (!stopUnlessReportable()) return;
  if (!discord || !weChat) {
    std::cout << "Regression requires running Discord and WeChat" << std::endl;
    terminateWithStatus(1);
    return;
  }

  // The fields are filled by position, and the two applications share a type, so swapping them
  // would still compile. The last {} leaves checks null instead of its default array; the first
  // push_back turns it into an array.
  auto run = std::make_shared<RegressionRun>(
      RegressionRun{*discord, *weChat, savedConfiguration, savedSource, savedFront, {}});

  config.enabled = true;
  config.upsertRule(Rule{discordID, "Discord", Mode::traditional});
  // WeChat must have no rule of its own: its steps expect the simplified source without one, while
  // Discord's rule asks for the traditional one.
  std::erase_if(config.rules, [&](const Rule& rule) { return platform::textEquals(rule.bundleID, weChatID); });
  updateMonitoring();
  // Restoring the saved configuration may bring back enabled = true, so it is cleared afterwards,
  // and before the source and the front application are put back, so that the pipeline is paused
  // when that activation arrives.
  interruptibleRun(kReportFileName, [weak = weakSelf(), run] {
    auto self = weak.lock();
    if (!self) return;
    self->config = run->savedConfiguration;
    self->activationGeneration += 1;
    self->config.enabled = false;
    self->updateMonitoring();
    (void)InputSources::select(run->savedSource);
    if (run->savedFront) run->savedFront->activateWithOptions(0);
  });

  window->makeKeyAndOrderFront();
  platform::Application::sharedApplication().activateIgnoringOtherApps(true);
  window->miniaturize();

  // The timers hold the delegate weakly: if it is gone when one fires, the chain simply ends.
  auto weak = weakSelf();
  platform::MainQueue::main().asyncAfter(kFirstStepDelay, [weak, run] {
    if (auto self = weak.lock()) self->runRegressionStep(run, 0);
  });
}

// Steps form a chain: each one schedules its check, and the check starts the next index, so two
// steps never overlap. Index 6, one past the last step, starts the rapid switch instead. With the
// delays above, a full run reaches its report about 14.8 s after the window is minimized (1.0 + 6
// × 1.8 + 1.7 + 0.8 + 0.5).
void AppDelegate::runRegressionStep(const std::shared_ptr<RegressionRun>& run, std::size_t index) {
  auto weak = weakSelf();
  auto& queue = platform::MainQueue::main();
  // Each check asks for a switch verified since its own activation.
  testEvents.clear();
  if (index < RegressionRun::kStepCount) {
    const auto& step = RegressionRun::kSteps[index];
    run->application(step).activateWithOptions(0);
    if (step.lateOverride) {
      queue.asyncAfter(kLateOverrideDelay, [weak, run, index] {
        if (auto self = weak.lock()) self->injectLateOverride(run, index);
      });
    }
    queue.asyncAfter(kStepCheckDelay, [weak, run, index] {
      if (auto self = weak.lock()) self->checkRegressionStep(run, index);
    });
    return;
  }
  // Every step has run: the rapid switch.
  run->discord.activateWithOptions(0);
  queue.asyncAfter(kRapidSecondActivation, [run] { run->weChat.activateWithOptions(0); });
  queue.asyncAfter(kRapidCheckDelay, [weak, run] {
    if (auto self = weak.lock()) self->checkRapidSwitch(run);
  });
}

void AppDelegate::injectLateOverride(const std::shared_ptr<RegressionRun>& run, std::size_t index) {
  const auto& step = RegressionRun::kSteps[index];
  auto front = platform::Workspace::sharedWorkspace().frontmostApplication();
  // Compared by process: when another application has come to the front, the override is dropped,
  // since it would no longer test this step.
  if (!front || front->processIdentifier() != run->application(step).processIdentifier()) return;
  // The source opposite to the expected one, so the step passes only if it is switched back: for
  // Discord, which expects traditional, simplified is selected.
  const Mode other = step.expected == Mode::traditional ? Mode::simplified : Mode::traditional;
  (void)InputSources::select(config.sourceIDFor(other));
}

void AppDelegate::checkRegressionStep(const std::shared_ptr<RegressionRun>& run, std::size_t index) {
  const auto& step = RegressionRun::kSteps[index];
  const auto& appID = run->application(step).bundleIdentifier();
  const std::string front = frontBundleID();
  const std::string expected = config.sourceIDFor(step.expected);
  const std::string actual = InputSources::currentSourceID();
  // Without a window this is false, and the step fails.
  const bool miniaturized = window && window->isMiniaturized();
  run->checks.push_back({
      {"app", appID.value_or("")},
      {"front", front},
      {"expected", expected},
      {"actual", actual},
      {"lateOverrideInjected", step.lateOverride},
      {"windowMiniaturized", miniaturized},
      {"passed", appID.has_value() && *appID == front && actual == expected && miniaturized &&
                     verifiedSwitch(testEvents, appID, expected)},
  });
  // Must come last: the next step clears testEvents, which the verdict above reads.
  runRegressionStep(run, index + 1);
}

void AppDelegate::checkRapidSwitch(const std::shared_ptr<RegressionRun>& run) {
  run->checks.push_back(scenarioCheck("rapid-switch-no-focus-steal", run->weChat, config.simplifiedID));

  // Paused first, then simplified is selected by hand and Discord is brought forward. Its rule
  // asks for traditional, so a pipeline that still acted would show up as a changed source.
  config.enabled = false;
  updateMonitoring();
  (void)InputSources::select(config.simplifiedID);
  run->discord.activateWithOptions(0);
  auto weak = weakSelf();
  platform::MainQueue::main().asyncAfter(kPausedCheckDelay, [weak, run] {
    if (auto self = weak.lock()) self->checkPausedDoesNotSwitch(run);
  });
}

void AppDelegate::checkPausedDoesNotSwitch(const std::shared_ptr<RegressionRun>& run) {
  // Recorded before the configuration is restored; besides the unchanged source, no refresh may be
  // in progress.
  run->checks.push_back(scenarioCheck("paused-does-not-switch", run->discord, config.simplifiedID,
                                      !sessionSwitcher->isRefreshing()));

  config = run->savedConfiguration;
  activationGeneration += 1;
  // Has to follow the assignment above, which brings back the saved enabled flag.
  config.enabled = false;
  updateMonitoring();
  if (run->savedFront) run->savedFront->activateWithOptions(0);
  auto weak = weakSelf();
  platform::MainQueue::main().asyncAfter(kReportDelay, [weak, run] {
    if (auto self = weak.lock()) self->writeRegressionReport(run);
  });
}

void AppDelegate::writeRegressionReport(const std::shared_ptr<RegressionRun>& run) {
  (void)InputSources::select(run->savedSource);

  // Six steps and two scenarios make eight records; the count keeps a short or empty list from
  // passing.
  bool passed = run->checks.size() == RegressionRun::kStepCount + 2;
  for (const auto& check : run->checks) {
    auto verdict = check.find("passed");
    // A record whose verdict is absent or not a boolean counts as failed, and one failure settles
    // the result.
    passed = passed && verdict != check.end() && verdict->is_boolean() && verdict->get<bool>();
  }
  nlohmann::json report = {
      {"version", platform::Bundle::mainBundle().stringForInfoDictionaryKey("CFBundleShortVersionString").value_or("")},
      {"passed", passed},
      {"checks", run->checks},
  };
  finishWithReport(report, kReportFileName);
}

}  // namespace velquin
