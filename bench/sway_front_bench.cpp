// The wlroots window system on the sway test session (tests/session/wayland):
// the time from a focus change asked of sway (its IPC `focus` command for
// the other client, sent on sway's socket) to the front window's change
// announced on this process's Qt run loop through the foreign-toplevel
// protocol. That is the compositor's share of a front change on Wayland,
// before the program's switch timeline (the 0.39 s floor) starts. The manual
// time of an iteration is that interval; the counters give its median and
// 99th percentile. BM_SwayIdle: the loop's wake-ups and CPU time with the
// window system connected and nothing changing.
#include <benchmark/benchmark.h>

#include "bench/support.h"
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/resource.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/session/wayland/foreign_toplevels.h"
#include "tests/session/wayland/sway_session.h"

namespace {

using platform::session::ForeignToplevels;
using velquin::session_testing::SwaySession;
using Clock = std::chrono::steady_clock;
using velquin::bench::percentile;

// One sway IPC command (type 0) on an open socket; the reply is read so that
// the next command starts on a quiet socket.
bool swayCommand(int fd, const std::string& command) {
  std::string message = "i3-ipc";
  const uint32_t length = static_cast<uint32_t>(command.size()), type = 0;
  message.append(reinterpret_cast<const char*>(&length), 4).append(reinterpret_cast<const char*>(&type), 4);
  message += command;
  if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) return false;
  char header[14];
  if (::recv(fd, header, sizeof header, MSG_WAITALL) != sizeof header) return false;
  uint32_t size = 0;
  std::memcpy(&size, header + 6, 4);
  std::string reply(size, '\0');
  return ::recv(fd, reply.data(), size, MSG_WAITALL) == static_cast<ssize_t>(size);
}

int connectToSway() {
  const char* path = std::getenv("SWAYSOCK");
  if (!path) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}


void BM_SwayFocusToFrontReported(benchmark::State& state) {
  auto& session = SwaySession::shared();
  if (!session.missing().empty()) {
    state.SkipWithError(session.missing().c_str());
    return;
  }
  static int argc = 1;
  static char name[] = "sway_front_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  (void)app;
  ForeignToplevels toplevels;
  const int sway = connectToSway();
  if (!toplevels.available() || sway < 0) {
    state.SkipWithError("no foreign-toplevel manager or sway socket on the test session");
    return;
  }
  const std::vector<std::string> appIds{"org.gnome.Terminal", "VqWeChat"};
  std::string announced;
  Clock::time_point reportedAt;
  toplevels.setFrontChanged([&] {
    reportedAt = Clock::now();
    auto front = toplevels.frontWindow();
    announced = front ? toplevels.appIdOf(*front) : "";
  });
  QTimer wake;  // bounds each wait of the loop, so a lost change ends the run
  wake.start(10);
  std::vector<double> samples;
  // Starts with the client that is not in front, so every focus is a change.
  std::size_t next = SwaySession::focusedAppId() == appIds[0] ? 1 : 0;
  for (auto _ : state) {
    const std::string& target = appIds[next++ % appIds.size()];
    announced.clear();
    const auto sent = Clock::now();
    if (!swayCommand(sway, "[app_id=\"" + target + "\"] focus")) {
      state.SkipWithError("sway did not take the focus command");
      break;
    }
    while (announced != target && Clock::now() - sent < std::chrono::seconds(5))
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (announced != target) {
      state.SkipWithError(("no front change to " + target + " announced").c_str());
      break;
    }
    const double seconds = std::chrono::duration<double>(reportedAt - sent).count();
    samples.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  ::close(sway);
  state.counters["median_ms"] = percentile(samples, 0.5) * 1000;
  state.counters["p99_ms"] = percentile(samples, 0.99) * 1000;
  state.counters["switches"] = static_cast<double>(samples.size());
}
BENCHMARK(BM_SwayFocusToFrontReported)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// The window system connected and served by the loop while nothing changes
// on sway: 2 s of the loop with nothing else scheduled; how often it woke
// and the CPU time this process spent.
void BM_SwayIdle(benchmark::State& state) {
  auto& session = SwaySession::shared();
  if (!session.missing().empty()) {
    state.SkipWithError(session.missing().c_str());
    return;
  }
  static int argc = 1;
  static char name[] = "sway_front_bench";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  ForeignToplevels toplevels;
  if (!toplevels.available()) {
    state.SkipWithError("no foreign-toplevel manager on the test session");
    return;
  }
  int wakes = 0;
  auto counting =
      QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++wakes; });
  double cpu = 0;
  for (auto _ : state) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    bool over = false;
    QTimer::singleShot(2000, [&] { over = true; });
    while (!over) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    getrusage(RUSAGE_SELF, &after);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    cpu += seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
  }
  QObject::disconnect(counting);
  const double span = 2.0 * static_cast<double>(state.iterations());
  state.counters["wakes_per_s"] = wakes / span;
  state.counters["cpu_ms_per_s"] = cpu * 1000 / span;
}
BENCHMARK(BM_SwayIdle)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
