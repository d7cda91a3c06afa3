// The real-session program on the sway test session (tests/session/wayland):
//   BM_SwayFrontChangeToSwitch  the time from a front change (sway's IPC
//     `focus` for the other of zenity (WeChat, simplified) and the Qt client
//     (Editor, traditional), until sway reports that client focused) to the switch's outcome on the program's
//     status line (read through its inspector), each switch then checked in
//     the client's own input context. The manual time of an iteration is
//     verified − front, beside the X11 figure (velquin_session_bench) and
//     against the same 0.39 s floor; the counters give its median and 99th
//     percentile and how many switches came more than 30 ms after the floor.
//   BM_SwayProgramIdle  the program idle with its settings window shown: the
//     share of one core its threads ran (/proc/PID/task/*/schedstat) and its
//     resident memory (VmRSS) at the end.
// Observations are polled (sway's tree, the inspector), which bounds their
// resolution to a few milliseconds.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support.h"
#include "tests/session/session_rig.h"
#include "tests/session/wayland/program_on_wayland.h"
#include "tests/session/wayland/sway_session.h"

namespace {

using namespace velquin::session_testing;
using velquin::bench::percentile;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Editor (the Qt client) ruled traditional, WeChat (zenity) simplified.
constexpr const char* kRules = R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing", "rules": [
    {"bundleID": "org.velquin.Editor.desktop", "name": "Editor", "mode": "traditional"}]})";

struct Side {
  const char* appId;
  const char* program;  // fcitx5's name for its input contexts
  const char* name;     // the application's name on the status line
  const char* method;
};
constexpr Side kWeChat{"VqWeChat", "VqWeChat", "WeChat", "pinyin"};
constexpr Side kEditor{"org.velquin.Editor", "qt_line_edit_client", "Editor", "chewing"};

bool typesWith(const Side& side) {
  auto focus = focusedInputContext();
  return focus.program == side.program && focus.method == side.method;
}

// The session and the program with the rules; a reason when either is not there.
std::string prepare(SwaySession& session) {
  if (!session.missing().empty()) return session.missing();
  if (!storeConfiguration(kRules)) return "could not store the configuration";
  return {};
}

void BM_SwayFrontChangeToSwitch(benchmark::State& state) {
  auto& session = SwaySession::shared();
  if (auto problem = prepare(session); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const std::string log = session.directory() + "/program.log";
  RunningProgram program(log);
  // sway focuses the settings window a moment after it is there.
  if (program.pid() <= 0 || !eventually([] { return SwaySession::focusedAppId() == "org.velquin.Velquin"; }, 10)) {
    state.SkipWithError(("the program did not start on sway: " + shell("cat " + log).output).c_str());
    return;
  }
  std::vector<double> samples;
  int round = 0;
  for (auto _ : state) {
    const Side& side = round++ % 2 ? kWeChat : kEditor;
    const std::string before = SessionRig::statusLine();
    const auto start = Clock::now();
    SwaySession::swaymsg(std::string("[app_id=\"") + side.appId + "\"] focus");
    double front = -1, verified = -1;
    eventually([&] {
      if (SwaySession::focusedAppId() == side.appId) front = secondsSince(start);
      return front >= 0;
    });
    eventually([&] {
      const auto line = SessionRig::statusLine();
      if (line != before && line.find(std::string(side.name) + " → ") != std::string::npos) verified = secondsSince(start);
      return verified >= 0;
    });
    if (front < 0 || verified < 0 || !eventually([&] { return typesWith(side); }, 2)) {
      state.SkipWithError(("the switch for " + std::string(side.name) + " was not verified in its own input context")
                              .c_str());
      break;
    }
    state.SetIterationTime(verified - front);
    samples.push_back(verified - front);
    // Past the program's last activation attempt for this change.
    std::this_thread::sleep_for(kAttemptsSpan);
  }
  state.counters["floor_s"] = 0.39;
  state.counters["median_s"] = percentile(samples, 0.5);
  state.counters["p99_s"] = percentile(samples, 0.99);
  state.counters["late"] =
      static_cast<double>(std::count_if(samples.begin(), samples.end(), [](double s) { return s > 0.39 + 0.030; }));
  state.counters["max_s"] = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}
BENCHMARK(BM_SwayFrontChangeToSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

long long runNanoseconds(int pid) {
  long long total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    long long run = 0;
    if (in >> run) total += run;
  }
  return total;
}

double residentMegabytes(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

void BM_SwayProgramIdle(benchmark::State& state) {
  auto& session = SwaySession::shared();
  if (auto problem = prepare(session); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const std::string log = session.directory() + "/program.log";
  RunningProgram program(log);
  if (program.pid() <= 0) {
    state.SkipWithError(("the program did not start on sway: " + shell("cat " + log).output).c_str());
    return;
  }
  // Past the launch's attempts for the client in front and its refresh.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  constexpr double kSeconds = 20;
  double share = 0;
  for (auto _ : state) {
    const long long before = runNanoseconds(program.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    share = static_cast<double>(runNanoseconds(program.pid()) - before) / 1e9 / kSeconds;
    state.SetIterationTime(kSeconds);
  }
  state.counters["cpu_percent"] = share * 100;
  state.counters["rss_mb"] = residentMegabytes(program.pid());
}
BENCHMARK(BM_SwayProgramIdle)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
