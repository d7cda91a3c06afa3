// The real-session program on the test rig (tests/session/rig): the time from
// a front change (the EWMH activation request for a client whose rule asks
// for another method) to the switch, as seen from outside the program:
//   front      the window manager made the client active
//   selected   fcitx5 reports the client's focused input context with the
//              rule's method (the select took hold in the client)
//   handedBack the client is active again after the sync window took the
//              focus (the refresh's hand-back)
// The program verifies a fixed 0.12 s after its hand-back request, so the
// verified switch is handedBack + 0.12 s at the earliest; the floor of the
// whole timeline (0.12 attempt + 0.15 + 0.12) is 0.39 s. Observations are
// polled (one fcitx5 or X query per few milliseconds), which bounds their
// resolution.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/session/session_rig.h"

namespace {

using velquin::session_testing::SessionRig;
using velquin::session_testing::shell;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool waitFor(const std::function<bool()>& condition, double seconds = 5) {
  auto start = Clock::now();
  while (secondsSince(start) < seconds)
    if (condition()) return true;
  return false;
}

bool typesWith(SessionRig& rig, const std::string& role, const std::string& method) {
  auto focus = rig.focusedInputContext();
  return focus.program == SessionRig::programOf(role) && focus.method == method;
}

void BM_FrontChangeToSwitch(benchmark::State& state) {
  auto& rig = SessionRig::shared();
  rig.resetClients({"DISCORD", "FINDER"});
  if (!rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})")) {
    state.SkipWithError("could not store the configuration");
    return;
  }
  const int pid = std::stoi(shell(std::string("(") + VELQUIN_X11_BINARY + " > /dev/null 2>&1 & echo $!)").output);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  double frontTotal = 0, selectedTotal = 0, handedBackTotal = 0;
  for (auto _ : state) {
    rig.bringToFront("DISCORD");
    waitFor([&] { return typesWith(rig, "DISCORD", "pinyin"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));  // past Discord's last attempt

    const std::string finder = rig.window("FINDER");
    auto start = Clock::now();
    shell("xdotool windowactivate " + finder);
    // The active window goes Discord → Finder → the sync window → Finder.
    double front = -1, selected = -1, handedBack = -1;
    bool syncWindowActive = false;
    waitFor([&] {
      const std::string active = rig.activeWindow();
      if (front < 0 && active == finder) front = secondsSince(start);
      if (front >= 0 && active != finder) syncWindowActive = true;
      if (syncWindowActive && handedBack < 0 && active == finder) handedBack = secondsSince(start);
      if (front >= 0 && selected < 0 && typesWith(rig, "FINDER", "chewing")) selected = secondsSince(start);
      return handedBack >= 0 && selected >= 0;
    });
    if (selected < 0 || handedBack < 0) {
      state.SkipWithError("the switch did not happen within 5 s");
      break;
    }
    state.SetIterationTime(handedBack + 0.12);
    frontTotal += front;
    selectedTotal += selected;
    handedBackTotal += handedBack;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["front_s"] = n > 0 ? frontTotal / n : 0;
  state.counters["selected_s"] = n > 0 ? selectedTotal / n : 0;
  state.counters["handedBack_s"] = n > 0 ? handedBackTotal / n : 0;
  state.counters["floor_s"] = 0.39;
  kill(pid, SIGTERM);
}
BENCHMARK(BM_FrontChangeToSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
