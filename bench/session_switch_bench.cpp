// The real-session program on the test rig (tests/session/rig): the time from
// a front change (the EWMH activation request for a client whose rule asks
// for another method) to the switch, as seen from outside the program:
//   front      the window manager made the client active
//   verified   the program's status line shows the switch's outcome (read
//              through its inspector): the verification has really been done
// The manual time of an iteration is verified − front, the time a user waits
// once the client is in front; the floor of that timeline (0.12 attempt +
// 0.15 + 0.12) is 0.39 s. The counters give its median and 99th percentile
// and how many switches came more than 30 ms after the floor; each switch is
// then checked in the client's own input context. Observations
// are polled (one query per few milliseconds), which bounds their
// resolution.
#include <benchmark/benchmark.h>

#include "bench/support.h"
#include <signal.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/session/session_rig.h"

namespace {

using velquin::session_testing::SessionRig;
using velquin::session_testing::shell;
using Clock = std::chrono::steady_clock;
using velquin::bench::percentile;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool waitFor(const std::function<bool()>& condition, double seconds = 5) {
  auto start = Clock::now();
  while (secondsSince(start) < seconds)
    if (condition()) return true;
  return false;
}

// The program's retained window dump, through its inspector.
std::string inspectorDump(sd_bus* bus) {
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  std::string dump;
  if (sd_bus_call_method(bus, "org.velquin.Velquin", "/org/velquin/Inspector", "org.velquin.Inspector", "Dump",
                         &error, &reply, "") >= 0) {
    const char* text = nullptr;
    if (sd_bus_message_read(reply, "s", &text) >= 0 && text) dump = text;
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return dump;
}


bool typesWith(SessionRig& rig, const std::string& role, const std::string& method) {
  auto focus = rig.focusedInputContext();
  return focus.program == SessionRig::programOf(role) && focus.method == method;
}

// Both clients on the keyboard layout and Files ruled traditional, as the
// program reads it at launch.
bool prepareRig(SessionRig& rig, benchmark::State& state) {
  rig.resetClients({"DISCORD", "FINDER"});
  if (rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})"))
    return true;
  state.SkipWithError("could not store the configuration");
  return false;
}

void BM_FrontChangeToSwitch(benchmark::State& state) {
  auto& rig = SessionRig::shared();
  if (!prepareRig(rig, state)) return;
  const int pid = std::stoi(shell(std::string("(") + VELQUIN_X11_BINARY + " > /dev/null 2>&1 & echo $!)").output);
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    state.SkipWithError("no session bus");
    return;
  }
  // The settings window, shown at a plain start, carries the status line.
  if (!waitFor([&] { return inspectorDump(bus).find("→") != std::string::npos ||
                            inspectorDump(bus).find("等待应用切换") != std::string::npos; }, 10)) {
    state.SkipWithError("the program's inspector did not answer");
    return;
  }
  std::vector<double> samples, fromRequest;

  double frontTotal = 0;
  for (auto _ : state) {
    rig.bringToFront("DISCORD");
    waitFor([&] { return typesWith(rig, "DISCORD", "pinyin"); });
    waitFor([&] { return inspectorDump(bus).find("Discord → ") != std::string::npos; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));  // past Discord's last attempt

    const std::string finder = rig.window("FINDER");
    auto start = Clock::now();
    shell("xdotool windowactivate " + finder);
    // The active window goes Discord → Finder → the sync window → Finder.
    double front = -1, verified = -1;
    waitFor([&] {
      if (rig.activeWindow() == finder) front = secondsSince(start);
      return front >= 0;
    });
    // Only the inspector from here on, every 2 ms, so the end is seen sharply.
    waitFor([&] {
      if (inspectorDump(bus).find("Files → ") != std::string::npos) verified = secondsSince(start);
      else std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return verified >= 0;
    });
    if (front < 0 || verified < 0 || !typesWith(rig, "FINDER", "chewing")) {
      state.SkipWithError("the switch was not verified in Files' own input context within 5 s");
      break;
    }
    state.SetIterationTime(verified - front);
    frontTotal += front;
    samples.push_back(verified - front);
    fromRequest.push_back(verified);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["front_s"] = n > 0 ? frontTotal / n : 0;
  state.counters["floor_s"] = 0.39;
  state.counters["median_s"] = percentile(samples, 0.5);
  state.counters["p99_s"] = percentile(samples, 0.99);
  state.counters["request_median_s"] = percentile(fromRequest, 0.5);
  state.counters["late"] =
      static_cast<double>(std::count_if(samples.begin(), samples.end(), [](double s) { return s > 0.39 + 0.030; }));
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (samples[i] > 0.39 + 0.030) std::fprintf(stderr, "late switch %zu: %.3f s\n", i + 1, samples[i]);
  state.counters["max_s"] = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
  sd_bus_unref(bus);
  kill(pid, SIGTERM);
}
BENCHMARK(BM_FrontChangeToSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// How long fcitx5 can hold the program's run loop: with fcitx5 stopped
// (SIGSTOP), the program's inspector (served by its run loop) is asked for
// its dump every 5 ms while front changes make the program call fcitx5; the
// time of each answer bounds how long the loop was held. The counters give
// the longest and the 99th percentile over every answer.
void BM_RunLoopWhileFcitx5IsStopped(benchmark::State& state) {
  auto& rig = SessionRig::shared();
  if (!prepareRig(rig, state)) return;
  auto owner = shell(
      "dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / "
      "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.fcitx.Fcitx5");
  const int fcitx = std::stoi(owner.output.substr(owner.output.find("uint32") + 6));
  const int pid = std::stoi(shell(std::string("(") + VELQUIN_X11_BINARY + " > /dev/null 2>&1 & echo $!)").output);
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    state.SkipWithError("no session bus");
    return;
  }
  if (!waitFor([&] { return !inspectorDump(bus).empty(); }, 10)) {
    state.SkipWithError("the program's inspector did not answer");
    return;
  }
  kill(fcitx, SIGSTOP);
  std::vector<double> answers;
  int round = 0;
  for (auto _ : state) {
    rig.bringToFront(round++ % 2 ? "DISCORD" : "FINDER");
    auto start = Clock::now();
    double longest = 0;
    while (secondsSince(start) < 2.0) {
      auto asked = Clock::now();
      inspectorDump(bus);
      const double took = secondsSince(asked);
      answers.push_back(took);
      longest = std::max(longest, took);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    state.SetIterationTime(longest);
  }
  kill(fcitx, SIGCONT);
  state.counters["max_answer_s"] = answers.empty() ? 0 : *std::max_element(answers.begin(), answers.end());
  state.counters["p99_answer_s"] = percentile(answers, 0.99);
  state.counters["median_answer_s"] = percentile(answers, 0.5);
  state.counters["answers"] = static_cast<double>(answers.size());
  sd_bus_unref(bus);
  kill(pid, SIGTERM);
}
BENCHMARK(BM_RunLoopWhileFcitx5IsStopped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
