// The controller on a fresh simulated desktop in virtual time: the CPU cost of
// one front-application change handled end to end (the delays themselves are
// virtual and cost nothing), of the front-application timer's tick when
// nothing has changed, with heap allocations counted, and of a launch and one
// rule edit with large stored rule lists.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "bench/allocation_counter.h"
#include "bench/support.h"
#include "platform/appkit/application.h"
#include "platform/desktop/desktop.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"
#include "platform/testing.h"
#include "model/store.h"
#include "platform/foundation/user_defaults.h"
#include "switching/app_delegate.h"

namespace velquin::bench {
namespace {

constexpr const char* kSimplifiedID = "com.apple.inputmethod.SCIM.ITABC";
constexpr const char* kTraditionalID = "com.apple.inputmethod.TCIM.Pinyin";

platform::pid_type pidOf(const std::string& bundleID) {
  for (const auto& app : platform::Desktop::shared().runningApplications())
    if (app.bundleID == bundleID) return app.pid;
  return 0;
}

// A launched controller on the default desktop, its launch settled (the
// settings window shown, the program in front).
class LaunchedController {
 public:
  // With `stored` saved as the user's configuration first.
  explicit LaunchedController(const std::optional<Configuration>& stored = std::nullopt) {
    platform::resetForTesting();
    if (stored && !Store().save(*stored)) throw std::runtime_error("the configuration could not be stored");
    platform::ProcessInfo::processInfo().setArguments({"velquin"});
    controller = AppDelegate::create();
    auto& application = platform::Application::sharedApplication();
    application.setDelegate(controller);
    application.finishLaunching();
    settle();
  }
  ~LaunchedController() {
    platform::Application::sharedApplication().terminate();
    controller.reset();
    (void)platform::UserDefaults::standardUserDefaults()->removeObjectForKey(std::string(Store::key));
    platform::resetForTesting();
  }
  LaunchedController(const LaunchedController&) = delete;
  LaunchedController& operator=(const LaunchedController&) = delete;

  // Long enough for every attempt and refresh of a change to have run.
  static void settle() { platform::MainQueue::main().advance(2.0); }

  std::shared_ptr<AppDelegate> controller;
};

// Safari has a rule for traditional, Finder none: every change between them
// selects the other source and refreshes the input session.
void BM_FrontApplicationChange(benchmark::State& state) {
  LaunchedController launched;
  auto& desktop = platform::Desktop::shared();
  launched.controller->config.upsertRule(Rule{"com.apple.Safari", "Safari", Mode::traditional});
  const platform::pid_type safari = pidOf("com.apple.Safari");
  const platform::pid_type finder = pidOf("com.apple.finder");
  if (safari == 0 || finder == 0) {
    state.SkipWithError("the default desktop has no Safari or Finder");
    return;
  }

  bool toSafari = true;
  bool switched = true;
  const std::size_t selectsBefore = desktop.selectCallCount();
  const std::uint64_t allocationsBefore = allocationCount();
  for (auto _ : state) {
    const platform::pid_type target = toSafari ? safari : finder;
    desktop.activate(target);
    platform::MainQueue::main().advance(1.5);
    // What the user would now type with in the front application.
    switched = switched && desktop.effectiveSourceID(target) == (toSafari ? kTraditionalID : kSimplifiedID);
    toSafari = !toSafari;
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["allocs_per_change"] = static_cast<double>(allocationCount() - allocationsBefore) / iterations;
  state.counters["selects_per_change"] = static_cast<double>(desktop.selectCallCount() - selectsBefore) / iterations;
  if (!switched) state.SkipWithError("a change did not end with the rule's source in effect");
}

// A controller with `app` in front and its change fully handled.
void bringToFrontAndSettle(const std::string& bundleID) {
  platform::Desktop::shared().activate(pidOf(bundleID));
  LaunchedController::settle();
}

// pollFrontmost with the same application still in front: the timer's work
// on nearly every tick.
void BM_IdleTick(benchmark::State& state) {
  LaunchedController launched;
  bringToFrontAndSettle("com.apple.finder");
  AppDelegate& controller = *launched.controller;
  const std::int64_t generation = controller.activationGeneration;

  const std::uint64_t allocationsBefore = allocationCount();
  for (auto _ : state) controller.pollFrontmost();
  state.counters["allocs_per_tick"] =
      static_cast<double>(allocationCount() - allocationsBefore) / static_cast<double>(state.iterations());
  if (controller.activationGeneration != generation) state.SkipWithError("an idle tick started a change");
}

// The same tick as the run loop delivers it: half a second of virtual time in
// which only the timer is due.
void BM_IdleTickThroughRunLoop(benchmark::State& state) {
  LaunchedController launched;
  bringToFrontAndSettle("com.apple.finder");
  AppDelegate& controller = *launched.controller;
  const std::int64_t generation = controller.activationGeneration;
  auto& queue = platform::MainQueue::main();

  const std::uint64_t allocationsBefore = allocationCount();
  for (auto _ : state) queue.advance(0.5);
  state.counters["allocs_per_tick"] =
      static_cast<double>(allocationCount() - allocationsBefore) / static_cast<double>(state.iterations());
  if (controller.activationGeneration != generation) state.SkipWithError("an idle tick started a change");
}

// Start to idle with `n` stored rules: the configuration loaded, the status
// menu and the settings window built and shown, the launch's attempts run.
void BM_LaunchWithRules(benchmark::State& state) {
  const Configuration stored = sortedConfiguration(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<LaunchedController> launched;
    state.ResumeTiming();
    launched.emplace(stored);
    state.PauseTiming();
    if (launched->controller->config.rules.size() != stored.rules.size()) state.SkipWithError("rules not loaded");
    launched.reset();
    state.ResumeTiming();
  }
}

// One rule edit with `n` rules: the selected rule's mode changed with the
// change button, which saves the whole configuration and updates the window.
void BM_RuleEdit(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  LaunchedController launched(sortedConfiguration(n));
  AppDelegate& controller = *launched.controller;
  controller.table->selectRow(static_cast<long>(n / 2));
  long mode = 0;
  for (auto _ : state) {
    controller.modePicker->selectItemAtIndex(mode);
    controller.changeRule();
    mode = 1 - mode;
  }
  if (!controller.lastError.empty()) state.SkipWithError(controller.lastError.c_str());
}

BENCHMARK(BM_FrontApplicationChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LaunchWithRules)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleEdit)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleTick);
BENCHMARK(BM_IdleTickThroughRunLoop);

}  // namespace
}  // namespace velquin::bench
