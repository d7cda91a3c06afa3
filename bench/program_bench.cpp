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
#include "model/store.h"
#include "platform/foundation/user_defaults.h"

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

// Starts a program that stays up, reads its memory after `wait`, ends it.
std::optional<std::pair<double, double>> idleMemory(const char* program, const std::vector<std::string>& args,
                                                    std::chrono::milliseconds wait = std::chrono::seconds(1)) {
  pid_t child = start(program, args);
  std::this_thread::sleep_for(wait);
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

// The program idle with `n` stored rules, against the same program with
// none: what the rules cost in resident memory, beside the heap bytes of the
// decoded configuration itself.
void BM_IdleMemoryWithRules(benchmark::State& state) {
  const Configuration stored = sortedConfiguration(static_cast<std::size_t>(state.range(0)));
  const double decodedKB = static_cast<double>(decodedBytes(stored)) / 1024;
  // Long enough for a launch with the largest list to come to rest.
  const auto wait = std::chrono::seconds(4);
  double rss = 0, hwm = 0, emptyRSS = 0;
  for (auto _ : state) {
    const auto begin = Clock::now();
    (void)platform::UserDefaults::standardUserDefaults()->removeObjectForKey(std::string(Store::key));
    auto empty = idleMemory(VELQUIN_PROGRAM, {}, wait);
    if (!Store().save(stored)) {
      state.SkipWithError("the configuration could not be stored");
      break;
    }
    auto full = idleMemory(VELQUIN_PROGRAM, {}, wait);
    if (!empty || !full) {
      state.SkipWithError("the program did not stay up or did not end cleanly on SIGTERM");
      break;
    }
    hwm += full->first;
    rss += full->second;
    emptyRSS += empty->second;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
  }
  (void)platform::UserDefaults::standardUserDefaults()->removeObjectForKey(std::string(Store::key));
  using benchmark::Counter;
  state.counters["VmHWM_kB"] = Counter(hwm, Counter::kAvgIterations);
  state.counters["VmRSS_kB"] = Counter(rss, Counter::kAvgIterations);
  state.counters["no_rules_VmRSS_kB"] = Counter(emptyRSS, Counter::kAvgIterations);
  state.counters["decoded_kB"] = decodedKB;
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0) state.counters["rules_RSS_per_decoded"] = (rss - emptyRSS) / iterations / decodedKB;
}

BENCHMARK(BM_ListSourcesStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IdlePeakMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IdleMemoryWithRules)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace velquin::bench
