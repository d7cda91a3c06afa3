// The real session's run loop is Qt's event loop: the X connection, D-Bus
// and the widgets are served by it, and so is the main queue, through one
// precise single-shot timer armed for the next due item. SIGINT and SIGTERM
// arrive through a signalfd watched by a socket notifier, so the termination
// handler runs on the main queue like everything else.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <limits>
#include <memory>

#include "platform/dispatch/real_clock_loop.h"

namespace platform::detail {

namespace {

struct ServedQueue {
  RealClockQueue& queue;
  QEventLoop loop;
  QTimer due;

  explicit ServedQueue(RealClockQueue& served) : queue(served) {
    due.setSingleShot(true);
    due.setTimerType(Qt::PreciseTimer);
    QObject::connect(&due, &QTimer::timeout, [this] { serve(); });
  }

  void serve() {
    queue.runDueNow();
    look();
  }

  // Quits once a stop was asked for, else arms the timer for the next item.
  void look() {
    if (queue.stopRequested()) {
      due.stop();
      loop.quit();
      return;
    }
    auto wait = queue.nanosUntilNextDue();
    if (!wait) {
      due.stop();
      return;
    }
    long long ms = (*wait + 999'999) / 1'000'000;  // round up: never wake before the due time
    due.start(ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms));
  }
};

ServedQueue* served = nullptr;

}  // namespace

void runRealClockLoop(RealClockQueue& queue) {
  if (!QCoreApplication::instance()) {
    // Without start-up's application (tools, tests) a core application serves.
    static int argc = 1;
    static char name[] = "velquin";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }

  const sigset_t blocked = terminationSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  int signalFd = signalfd(-1, &blocked, SFD_NONBLOCK | SFD_CLOEXEC);

  ServedQueue state(queue);
  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (signalFd >= 0) {
    signalNotifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [&state, signalFd] {
      signalfd_siginfo info;
      while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        state.queue.terminationSignal(static_cast<int>(info.ssi_signo));
        if (state.queue.stopRequested()) break;
      }
      state.look();
    });
  }

  ServedQueue* outer = served;
  served = &state;
  state.serve();
  if (!queue.stopRequested()) state.loop.exec();
  served = outer;

  signalNotifier.reset();
  if (signalFd >= 0) close(signalFd);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void wakeRealClockLoop() {
  if (served) served->look();
}

}  // namespace platform::detail
