// Process start-up of the real-session edition: the network sandbox first,
// then the arguments, then the X display and the QApplication whose event
// loop serves everything.
#include "platform/bootstrap.h"

#include <signal.h>
#include <xcb/xcb.h>

#include <QDBusConnection>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dispatch/real_clock_loop.h"
#include "platform/foundation/process_info.h"
#include "platform/sandbox/sandbox.h"
#include "platform/session/dispatch/qt_application.h"
#include "platform/workspace/workspace.h"

namespace platform {

namespace {

// Qt aborts when it cannot reach the display; asking first makes a missing
// display an error the program reports.
Result<void> checkDisplay() {
  const char* display = std::getenv("DISPLAY");
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const int failure = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (failure == 0) return {};
  return std::unexpected(Error{"Velquin", 3,
                               std::string("Cannot open the X display \"") + (display ? display : "") +
                                   "\": velquin-x11 runs in an X11 session (with DISPLAY set)."});
}

// SIGINT and SIGTERM belong to the main thread, whose run loop reads them
// from a signalfd: the threads started here (the sandbox's supervisor, Qt's
// X event reader and D-Bus thread) inherit a mask that blocks them.
class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked() {
    const sigset_t blocked = detail::terminationSignals();
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~TerminationSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

Result<void> bootstrap(int argc, char** argv) {
  TerminationSignalsBlocked blocked;
  if (auto sandboxed = installNetworkSandbox(); !sandboxed) return sandboxed;
  std::vector<std::string> arguments(argv, argv + argc);
  ProcessInfo::processInfo().setArguments(std::move(arguments));
  if (auto display = checkDisplay(); !display) return display;
  session::createQtApplication(argc, argv);
  // Qt D-Bus starts its thread with the first connection.
  QDBusConnection::sessionBus();
  // The workspace watches the active window from the start, so no activation
  // between start-up and launch goes unseen.
  Workspace::sharedWorkspace();
  return {};
}

}  // namespace platform
