// --integration-test: drives Finder and Terminal (or Safari) in a fixed rhythm,
// lets the pipeline switch on its own, and reports the events it recorded.
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "main/scripted_run.h"
#include "platform/workspace/application_roles.h"
#include "switching/app_delegate.h"

namespace velquin {

namespace {

constexpr const char* kReportFileName = "Velquin-integration.json";

// An event is good when "expected" and "actual" agree; one missing key is a
// mismatch, both missing count as agreeing.
bool eventMatches(const TestEvent& event) {
  auto expected = event.find("expected");
  auto actual = event.find("actual");
  if (expected == event.end() || actual == event.end()) return expected == event.end() && actual == event.end();
  return expected->second == actual->second;
}

// What one brought-to-the-front application must show: a verified switch to
// the source its rule asked for.
struct ExpectedSwitch {
  std::string app;
  std::string source;
};

// The verdict: at least three events, every one agreeing with itself, and a
// verified switch for each application the run brought to the front, in order.
bool passes(const std::vector<TestEvent>& events, const std::vector<ExpectedSwitch>& switches) {
  if (events.size() < 3) return false;
  for (const auto& event : events)
    if (!eventMatches(event)) return false;
  auto next = switches.begin();
  for (const auto& event : events) {
    if (next == switches.end()) break;
    auto app = event.find("app");
    auto actual = event.find("actual");
    if (app != event.end() && actual != event.end() && app->second == next->app && actual->second == next->source)
      ++next;
  }
  return next == switches.end();
}

}  // namespace

void AppDelegate::runIntegrationTest() {
  const Configuration savedConfiguration = config;
  const std::string savedSource = InputSources::currentSourceID();
  const auto savedFront = platform::Workspace::sharedWorkspace().frontmostApplication();

  const std::string finderID = platform::roles::finder();
  const auto finder = firstRunning(finderID);
  auto second = firstRunning(platform::roles::terminal());
  if (!second) second = firstRunning(platform::roles::safari());
  // A run that could not report is not worth driving the desktop for.
  if (!stopUnlessReportable()) return;
  if (!finder || !second) {
    std::cout << (finder ? "Integration run requires running Terminal or Safari"
                         : "Integration run requires running Finder")
              << std::endl;
    terminateWithStatus(1);
    return;
  }

  const std::string secondID = second->bundleIdentifier().value_or("");
  const std::vector<ExpectedSwitch> switches = {{secondID, config.simplifiedID},
                                                {finderID, config.traditionalID},
                                                {secondID, config.simplifiedID},
                                                {finderID, config.simplifiedID}};
  // Paused until now, the pipeline has not worked on the application in
  // front; activating it again changes nothing, so the timer's next tick
  // must take it up.
  if (!config.enabled) lastObservedPID.reset();
  config.enabled = true;
  config.rules = {Rule{finderID, "Finder", Mode::traditional}};
  testEvents.clear();
  interruptibleRun(kReportFileName, [weak = weakSelf(), savedConfiguration, savedSource, savedFront] {
    auto self = weak.lock();
    if (!self) return;
    self->config = savedConfiguration;
    self->config.enabled = false;
    if (self->activationWork) self->activationWork->cancel();
    (void)InputSources::select(savedSource);
    if (savedFront) savedFront->activateWithOptions(0);
  });
  second->activateWithOptions(0);

  auto& queue = platform::MainQueue::main();
  auto weak = weakSelf();
  queue.asyncAfter(1.0, [finder] { finder->activateWithOptions(0); });
  queue.asyncAfter(2.0, [second] { second->activateWithOptions(0); });
  queue.asyncAfter(3.0, [weak, finder] {
    auto self = weak.lock();
    if (!self) return;
    self->config.rules.clear();
    finder->activateWithOptions(0);
  });
  queue.asyncAfter(4.2, [weak, savedConfiguration, savedSource, savedFront, switches] {
    auto self = weak.lock();
    if (!self) return;
    const std::vector<TestEvent> events = self->testEvents;
    self->config = savedConfiguration;
    if (self->activationWork) self->activationWork->cancel();
    self->config.enabled = false;
    if (savedFront) savedFront->activateWithOptions(0);

    platform::MainQueue::main().asyncAfter(0.4, [weak, savedSource, events, switches] {
      auto controller = weak.lock();
      if (!controller) return;
      (void)InputSources::select(savedSource);

      nlohmann::json report = {{"events", nlohmann::json::array()}, {"passed", passes(events, switches)}};
      for (const auto& event : events) report["events"].push_back(event);

      controller->finishWithReport(report, kReportFileName);
    });
  });
}

}  // namespace velquin
