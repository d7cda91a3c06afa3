// The real-session program idle on the test rig (tests/session/rig): a plain
// start (the settings window on screen, as at every start), then the same
// with the window closed (hidden; the program stays in trayer's tray). Each
// benchmark watches one stretch of nothing happening and reports
//   cpu_percent          the time the program's threads ran over the stretch,
//                        as a share of one core (/proc/PID/task/*/schedstat,
//                        first field, nanoseconds)
//   stat_cpu_percent     the same from user + system clock ticks
//                        (/proc/PID/stat; 10 ms resolution)
//   xserver_cpu_percent  the rig's X server, from its clock ticks
//   wakeups_per_s        how often any of the program's threads was put on a
//                        CPU (/proc/PID/task/*/schedstat, third field)
//   main_wakeups_per_s   the same for the main thread alone
// The front-application timer fires every 0.5 s and makes two X round trips
// (the active window, then its process), each a block and a wake-up of the
// main thread: about 6 per second is the floor of the main thread.
// VELQUIN_IDLE_SECONDS sets the stretch (default 20); VELQUIN_IDLE_PROGRAM
// another build of the program to watch (an earlier commit's, to compare).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/session/session_rig.h"

namespace {

using velquin::session_testing::SessionRig;
using velquin::session_testing::shell;

// User + system clock ticks of a process.
long long cpuTicks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields 3 to 13 come first; utime and stime are 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// A thread's time on a CPU (ns) and how often it was put on one.
struct Scheduled {
  long long runNs = 0;
  long long slices = 0;
};

Scheduled scheduled(const std::filesystem::path& task) {
  std::ifstream in(task / "schedstat");
  Scheduled result;
  long long wait = 0;
  in >> result.runNs >> wait >> result.slices;
  return result;
}

Scheduled scheduledAll(int pid) {
  Scheduled total;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const Scheduled one = scheduled(task.path());
    total.runNs += one.runNs;
    total.slices += one.slices;
  }
  return total;
}

int xServerPid(const SessionRig& rig) {
  std::ifstream pids(rig.directory() + "/pids");
  for (int pid; pids >> pid;) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (comm >> name && name == "Xvfb") return pid;
  }
  return -1;
}

std::string program() {
  const char* set = std::getenv("VELQUIN_IDLE_PROGRAM");
  return set ? set : VELQUIN_X11_BINARY;
}

double idleSeconds() {
  const char* set = std::getenv("VELQUIN_IDLE_SECONDS");
  return set ? std::atof(set) : 20;
}

// The program, started plainly in a session with a tray (trayer, an XEmbed
// tray: where there is none, closing the window ends the program); ends with
// the benchmark.
class Program {
 public:
  Program() {
    trayer_ = std::stoi(shell("(trayer --edge top --align right --widthtype request --height 24 > /dev/null 2>&1 & echo $!)").output);
    pid_ = std::stoi(shell("(" + program() + " > /dev/null 2>&1 & echo $!)").output);
    ready_ = shell("timeout 20 xdotool search --sync --name '^Velquin 设置$'").status == 0;
    // Past the launch's attempts for the client in front (1.3 s) and its refresh.
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  ~Program() {
    kill(pid_, SIGTERM);
    kill(trayer_, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid_, SIGKILL);
    kill(trayer_, SIGKILL);
  }
  int pid() const { return pid_; }
  bool ready() const { return ready_; }
  bool closeSettingsWindow() {
    const bool closed = shell("xdotool search --name '^Velquin 设置$' windowactivate --sync key --clearmodifiers alt+F4 && "
                              "sleep 0.5 && ! xdotool search --onlyvisible --name '^Velquin 设置$'")
                            .status == 0;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return closed;
  }

 private:
  int pid_ = -1;
  int trayer_ = -1;
  bool ready_ = false;
};

void measureIdle(benchmark::State& state, bool shown) {
  auto& rig = SessionRig::shared();
  rig.resetClients({"FINDER"});
  if (!rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing", "rules": []})")) {
    state.SkipWithError("could not store the configuration");
    return;
  }
  Program program;
  if (!program.ready()) {
    state.SkipWithError("the settings window did not come up");
    return;
  }
  if (!shown && !program.closeSettingsWindow()) {
    state.SkipWithError("the settings window did not close");
    return;
  }
  const int xServer = xServerPid(rig);
  const double seconds = idleSeconds();
  const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  const std::filesystem::path mainThread = "/proc/" + std::to_string(program.pid()) + "/task/" +
                                           std::to_string(program.pid());
  for (auto _ : state) {
    const long long cpuBefore = cpuTicks(program.pid());
    const long long xBefore = cpuTicks(xServer);
    const Scheduled allBefore = scheduledAll(program.pid());
    const Scheduled mainBefore = scheduled(mainThread);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Scheduled allAfter = scheduledAll(program.pid());
    const Scheduled mainAfter = scheduled(mainThread);
    state.SetIterationTime(elapsed);
    state.counters["cpu_percent"] = 100.0 * static_cast<double>(allAfter.runNs - allBefore.runNs) / 1e9 / elapsed;
    state.counters["stat_cpu_percent"] =
        100.0 * static_cast<double>(cpuTicks(program.pid()) - cpuBefore) / ticksPerSecond / elapsed;
    state.counters["xserver_cpu_percent"] =
        100.0 * static_cast<double>(cpuTicks(xServer) - xBefore) / ticksPerSecond / elapsed;
    state.counters["wakeups_per_s"] = static_cast<double>(allAfter.slices - allBefore.slices) / elapsed;
    state.counters["main_wakeups_per_s"] = static_cast<double>(mainAfter.slices - mainBefore.slices) / elapsed;
  }
}

void BM_IdleSettingsWindowShown(benchmark::State& state) { measureIdle(state, true); }
void BM_IdleSettingsWindowHidden(benchmark::State& state) { measureIdle(state, false); }
BENCHMARK(BM_IdleSettingsWindowShown)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_IdleSettingsWindowHidden)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
