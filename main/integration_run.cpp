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

}  // namespace

void AppDelegate::runIntegrationTest() {
  const Configuration savedConfiguration = config;
  const std::string savedSource = InputSources::currentSourceID();
  const auto savedFront = platform::Workspace::sharedWorkspace().frontmostApplication();

  const auto finder = firstRunning(platform::roles::kFinder);
  auto second = firstRunning(platform::roles::kTerminal);
  if (!second) second = firstRunning(platform::roles::kSafari);
  // A run that could not report is not worth driving the desktop for.
  if (!stopUnlessReportable()) return;
  if (!finder || !second) {
    std::cout << (finder ? "Integration run requires running Terminal or Safari"
                         : "Integration run requires running Finder")
              << std::endl;
    terminateWithStatus(1);
    return;
  }

  config.enabled = true;
  config.rules = {Rule{platform::roles::kFinder, "Finder", Mode::traditional}};
  testEvents.clear();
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
  queue.asyncAfter(4.2, [weak, savedConfiguration, savedSource, savedFront] {
    auto self = weak.lock();
    if (!self) return;
    const std::vector<TestEvent> events = self->testEvents;
    self->config = savedConfiguration;
    if (self->activationWork) self->activationWork->cancel();
    self->config.enabled = false;
    if (savedFront) savedFront->activateWithOptions(0);

    platform::MainQueue::main().asyncAfter(0.4, [weak, savedSource, events] {
      auto controller = weak.lock();
      if (!controller) return;
      (void)InputSources::select(savedSource);

      bool passed = events.size() >= 3;
      for (const auto& event : events) passed = passed && eventMatches(event);
      nlohmann::json report = {{"events", nlohmann::json::array()}, {"passed", passed}};
      for (const auto& event : events) report["events"].push_back(event);

      controller->finishWithReport(report, kReportFileName);
    });
  });
}

}  // namespace velquin
