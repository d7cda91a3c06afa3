// The KDE Plasma window system on the KWin test session (tests/session/kwin):
// the time from activate() asked of the backend for the window that is not in
// front to KWin's report that it is, handled on this process's Qt run loop.
// That is the hand-back's route through KWin's scripting and its way back
// through the front script, before the program's switch timeline starts. The
// manual time of an iteration is that interval; the counters give its median
// and 99th percentile.
#include <benchmark/benchmark.h>

#include "bench/support.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/session/kwin/kwin_script_windows.h"
#include "tests/session/kwin/kwin_session.h"

namespace {

using platform::session::KWinScriptWindows;
using platform::session::WindowId;
using velquin::session_testing::KWinSession;
using Clock = std::chrono::steady_clock;
using velquin::bench::percentile;


bool spinUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
  QTimer wake;  // bounds each wait of the loop, so a lost report ends the run
  wake.start(10);
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void BM_KWinActivationToFrontReported(benchmark::State& state) {
  auto& session = KWinSession::shared();
  if (!session.missing().empty()) {
    state.SkipWithError(session.missing().c_str());
    return;
  }
  static int argc = 1;
  static char name[] = "kwin_front_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  (void)app;
  KWinScriptWindows windows;
  const pid_t pids[] = {session.openWindow("org.gnome.Terminal"), session.openWindow("VqWeChat")};
  auto windowOf = [&](pid_t pid) -> std::optional<WindowId> {
    for (WindowId w : windows.windows())
      if (windows.processOf(w) == pid) return w;
    return std::nullopt;
  };
  if (!windows.available() || !spinUntil([&] { return windowOf(pids[0]) && windowOf(pids[1]); })) {
    state.SkipWithError("KWin reported no windows on the test session");
    return;
  }
  const WindowId ids[] = {*windowOf(pids[0]), *windowOf(pids[1])};
  Clock::time_point reportedAt;
  windows.setFrontChanged([&] { reportedAt = Clock::now(); });
  std::vector<double> samples;
  std::size_t next = windows.frontWindow() == ids[0] ? 1 : 0;
  for (auto _ : state) {
    const WindowId target = ids[next++ % 2];
    const auto sent = Clock::now();
    if (!windows.activate(target) || !spinUntil([&] { return windows.frontWindow() == target; })) {
      state.SkipWithError("KWin did not activate the window asked for");
      break;
    }
    const double seconds = std::chrono::duration<double>(reportedAt - sent).count();
    samples.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  for (pid_t pid : pids) session.close(pid);
  state.counters["median_ms"] = percentile(samples, 0.5) * 1000;
  state.counters["p99_ms"] = percentile(samples, 0.99) * 1000;
  state.counters["switches"] = static_cast<double>(samples.size());
}
BENCHMARK(BM_KWinActivationToFrontReported)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
