// The run loop that serves the main queue on the real clock. Each edition
// links its own: the simulated one sleeps in poll() on a signalfd, the real
// session's is Qt's event loop, which also serves the X connection and D-Bus.
#pragma once

#include <signal.h>

#include <optional>

namespace platform::detail {

// What a run loop sees of the main queue.
class RealClockQueue {
 public:
  // Runs, in order, what is due as of this moment (not what falls due
  // meanwhile, so the loop looks at its other sources in between).
  virtual void runDueNow() = 0;
  // Nanoseconds from now to the next pending item (0 when overdue), or
  // nothing when idle.
  virtual std::optional<long long> nanosUntilNextDue() const = 0;
  virtual bool stopRequested() const = 0;
  // SIGINT or SIGTERM arrived: the termination handler, or a stop.
  virtual void terminationSignal(int signal) = 0;

 protected:
  ~RealClockQueue() = default;
};

// SIGINT and SIGTERM: what the run loop takes from the process.
inline sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Serves `queue` until it asks to stop. SIGINT and SIGTERM are taken from the
// process (blocked and read from a signalfd) for as long as it runs.
void runRealClockLoop(RealClockQueue& queue);
// Work was scheduled or a stop was asked for while the loop may be waiting:
// look at the queue again.
void wakeRealClockLoop();

}  // namespace platform::detail
