// Process start-up of the real-session edition: the network sandbox first,
// then the arguments, then, for the application only, the session's window
// system (X11, a wlroots compositor or KWin: window_system_start.h) and the
// QApplication whose event loop serves everything. The one-shot modes (the
// ones that show no window) need neither: they reach fcitx5 over sd-bus and
// end without a run loop.
#include "platform/bootstrap.h"

#include <signal.h>

#include <QDBusConnection>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/real_clock_loop.h"
#include "platform/foundation/process_info.h"
#include "platform/sandbox/sandbox.h"
#include "platform/session/appkit/widget_peers.h"
#include "platform/session/dispatch/qt_application.h"
#include "platform/session/tis/controller_on_qt_loop.h"
#include "platform/session/tis/fcitx_controller.h"
#include "platform/session/workspace/front_window.h"
#include "platform/session/window_system_start.h"
#include "platform/workspace/workspace.h"

namespace platform {

namespace {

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

// The command-line modes that end without a window (the entry point's first
// four steps, in its order): they run without a display.
bool showsNoWindow(const std::vector<std::string>& arguments) {
  auto has = [&](const char* option) { return std::find(arguments.begin(), arguments.end(), option) != arguments.end(); };
  auto baseline = std::find(arguments.begin(), arguments.end(), "--select-baseline");
  if (baseline != arguments.end() && baseline + 1 != arguments.end()) return true;
  return has("--privacy-test") || has("--list-sources") || has("--self-test");
}

// fcitx5 coming to own its name, or the session bus going, changes what the
// front application can have: the program hears of it as the user session
// becoming active again, which makes it switch the front application anew
// (and so shows the outcome, or the reason, on the status line).
void resynchronizeFront(double delay) {
  MainQueue::main().asyncAfter(delay, [] {
    Workspace::sharedWorkspace().notificationCenter().postNotification(
        Notification{NSWorkspaceSessionDidBecomeActiveNotification, {}});
  });
}

// fcitx5 takes its name before its clients have made their input contexts
// again (they do when they see it appear): the switch waits that long, and
// its attempts over the next 1.3 s cover a client that is slower still.
constexpr double kClientsReconnect = 1.0;

// The one-refresh mode: nothing but its own refresh to serve while it waits.
bool refreshesOnce(const std::vector<std::string>& arguments) {
  auto option = std::find(arguments.begin(), arguments.end(), "--select-session");
  return option != arguments.end() && option + 1 != arguments.end();
}

void followFcitx(bool once) {
  auto& controller = session::fcitx::Controller::shared();
  if (once) controller.waitForTheFirstReadsAsACommand();
  controller.onOwnerAppeared([] { resynchronizeFront(kClientsReconnect); });
  controller.onBusLost([](const session::fcitx::Failure& failure) {
    std::cerr << "velquin: 会话总线已断开（" << failure.errorName << "：" << failure.message
              << "），无法再联系输入法框架 fcitx5。" << std::endl;
    resynchronizeFront(0);
  });
  controller.setFrontProgram([]() -> std::optional<session::fcitx::FrontProgram> {
    auto pid = Workspace::sharedWorkspace().frontmostProcessIdentifier();
    if (!pid) return std::nullopt;
    session::fcitx::FrontProgram front{static_cast<int>(*pid), {}};
    // Its window in front, else (this program's sync window in front for a
    // refresh) the one of its windows that was in front last.
    auto window = session::frontWindow();
    auto ofFront = window && window->pid == front.pid ? std::optional(window->window)
                                                      : session::lastFrontWindowOf(front.pid);
    if (ofFront) front.windowNames = session::windowSystem().programNamesOf(*ofFront);
    return front;
  });
  // The user changes fcitx5's group in its configuration tool and comes back
  // to this program's window: fcitx5 announces no change of a group's
  // methods, so the group is read again then.
  Workspace::sharedWorkspace().notificationCenter().addObserver(
      NSWorkspaceDidActivateApplicationNotification, [](const Notification& notification) {
        auto found = notification.userInfo.find(NSWorkspaceApplicationKey);
        if (found == notification.userInfo.end()) return;
        const auto* application = std::any_cast<RunningApplication>(&found->second);
        if (application && application->processIdentifier() == ProcessInfo::processInfo().processIdentifier())
          session::fcitx::Controller::shared().readGroupAgain();
      });
  session::fcitx::serveControllerOnQtLoop();
}

}  // namespace

Result<void> bootstrap(int argc, char** argv) {
  TerminationSignalsBlocked blocked;
  if (auto sandboxed = installNetworkSandbox(); !sandboxed) return sandboxed;
  std::vector<std::string> arguments(argv, argv + argc);
  const bool windowless = showsNoWindow(arguments);
  const bool once = refreshesOnce(arguments);
  ProcessInfo::processInfo().setArguments(std::move(arguments));
  if (windowless) return {};
  // Qt aborts when it cannot reach the display; choosing first makes a
  // session it cannot serve an error the program reports.
  auto windowSystem = session::chooseSessionWindowSystem();
  if (!windowSystem) return std::unexpected(windowSystem.error());
  session::createQtApplication(argc, argv);
  // The one refresh's output is its outcome alone.
  session::startWindowSystem(*windowSystem, !once);
  // The widgets that show the application's windows, status item and panels.
  session::WidgetPeers::shared().start();
  // Qt D-Bus starts its thread with the first connection.
  QDBusConnection::sessionBus();
  // The workspace watches the active window from the start, so no activation
  // between start-up and launch goes unseen.
  Workspace::sharedWorkspace();
  followFcitx(once);
  return {};
}

}  // namespace platform
