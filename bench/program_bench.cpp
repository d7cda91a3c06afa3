// The built program as the user starts it: the wall time of --list-sources
// against a trivial C++ program started the same way (fork, exec, wait), and
// the peak memory of the program idle on the default desktop. Both run with a
// throw-away HOME.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support.h"

namespace velquin::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Starts `program` with `args`, stdin from /dev/null and stdout either to
// /dev/null or to the write end `outFd`. The child inherits the scratch HOME.
pid_t start(const char* program, const std::vector<std::string>& args, int outFd = -1) {
  pid_t child = fork();
  if (child != 0) return child;
  int devnull = open("/dev/null", O_RDWR);
  dup2(devnull, 0);
  dup2(outFd >= 0 ? outFd : devnull, 1);
  dup2(devnull, 2);
  std::vector<std::string> copies = args;
  std::vector<char*> argv{const_cast<char*>(program)};
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(program, argv.data());
  _exit(127);
}

int waitFor(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Seconds from fork to reaped exit; nothing when it did not exit with 0.
std::optional<double> timedRun(const char* program, const std::vector<std::string>& args) {
  const auto begin = Clock::now();
  const int status = waitFor(start(program, args));
  const std::chrono::duration<double> elapsed = Clock::now() - begin;
  if (status != 0) return std::nullopt;
  return elapsed.count();
}

// What --list-sources writes, to check the timed runs do the real work.
std::string listSourcesOutput() {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t child = start(VELQUIN_PROGRAM, {"--list-sources"}, fds[1]);
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  return waitFor(child) == 0 ? out : "";
}

void BM_ListSourcesStartup(benchmark::State& state) {
  // The first run creates the desktop's state file; the timed ones read it.
  if (listSourcesOutput().find("com.apple.inputmethod.SCIM.ITABC") == std::string::npos) {
    state.SkipWithError("--list-sources did not list the enabled sources");
    return;
  }
  double programTotal = 0;
  double trivialTotal = 0;
  for (auto _ : state) {
    auto program = timedRun(VELQUIN_PROGRAM, {"--list-sources"});
    auto trivial = timedRun(VELQUIN_TRIVIAL_PROGRAM, {});
    if (!program || !trivial) {
      state.SkipWithError("a run did not exit with status 0");
      break;
    }
    programTotal += *program;
    trivialTotal += *trivial;
    state.SetIterationTime(*program);
  }
  if (trivialTotal > 0) {
    state.counters["trivial_ms"] =
        benchmark::Counter(trivialTotal * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = programTotal / trivialTotal;
  }
}

// VmHWM and VmRSS of a process, in kB.
std::optional<std::pair<double, double>> memoryOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::optional<double> hwm, rss;
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::stod(line.substr(6));
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6));
  }
  if (!hwm || !rss) return std::nullopt;
  return std::pair{*hwm, *rss};
}

// Starts a program that stays up, reads its memory after a second, ends it.
std::optional<std::pair<double, double>> idleMemory(const char* program, const std::vector<std::string>& args) {
  pid_t child = start(program, args);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto memory = memoryOf(child);
  kill(child, SIGTERM);
  const int status = waitFor(child);
  // The trivial program dies of the signal; the program ends cleanly on it.
  if (program == std::string(VELQUIN_PROGRAM) && status != 0) return std::nullopt;
  return memory;
}

void BM_IdlePeakMemory(benchmark::State& state) {
  double programHWM = 0, programRSS = 0, trivialHWM = 0;
  for (auto _ : state) {
    const auto begin = Clock::now();
    auto program = idleMemory(VELQUIN_PROGRAM, {});
    auto trivial = idleMemory(VELQUIN_TRIVIAL_PROGRAM, {"--wait"});
    if (!program || !trivial) {
      state.SkipWithError("the program did not stay up or did not end cleanly on SIGTERM");
      break;
    }
    programHWM += program->first;
    programRSS += program->second;
    trivialHWM += trivial->first;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
  }
  using benchmark::Counter;
  state.counters["VmHWM_kB"] = Counter(programHWM, Counter::kAvgIterations);
  state.counters["VmRSS_kB"] = Counter(programRSS, Counter::kAvgIterations);
  state.counters["trivial_VmHWM_kB"] = Counter(trivialHWM, Counter::kAvgIterations);
}

BENCHMARK(BM_ListSourcesStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IdlePeakMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace velquin::bench
