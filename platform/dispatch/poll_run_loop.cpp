// The simulated edition's run loop: nothing but the main queue and the two
// termination signals to wait for, so it sleeps in poll() on a signalfd until
// the next due item or a signal.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <limits>

#include "platform/dispatch/real_clock_loop.h"

namespace platform::detail {

void runRealClockLoop(RealClockQueue& queue) {
  const sigset_t blocked = terminationSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  int signalFd = signalfd(-1, &blocked, SFD_NONBLOCK | SFD_CLOEXEC);

  while (!queue.stopRequested()) {
    queue.runDueNow();
    if (queue.stopRequested()) break;

    int timeoutMs = -1;
    if (auto wait = queue.nanosUntilNextDue()) {
      long long ms = (*wait + 999'999) / 1'000'000;  // round up: never wake before the due time
      timeoutMs = ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
    }
    pollfd fd{signalFd, POLLIN, 0};
    int ready = poll(&fd, signalFd >= 0 ? 1 : 0, timeoutMs);
    if (ready <= 0 || !(fd.revents & POLLIN)) continue;  // timeout, EINTR
    signalfd_siginfo info;
    while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      queue.terminationSignal(static_cast<int>(info.ssi_signo));
      if (queue.stopRequested()) break;
    }
  }

  if (signalFd >= 0) close(signalFd);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Only work the loop itself runs can schedule more, and it looks at the queue
// after each round.
void wakeRealClockLoop() {}

}  // namespace platform::detail
