// NSWorkspace over the session's window system (window_system.h: X11 with an
// EWMH window manager, a wlroots compositor, KWin): the front application
// owns the front window, its process is the window's, its bundle identifier
// the desktop-entry id resolved from the window, or the program identifier of
// a program without one. The activation notification follows the window
// system's front changes, read on the main queue's run loop.
#include "platform/workspace/workspace.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/session/workspace/activation_order.h"
#include "platform/session/workspace/desktop_entries.h"
#include "platform/session/workspace/front_window.h"
#include "platform/session/workspace/window_system.h"
#include "platform/session/workspace/session_notifications.h"

namespace platform {

namespace {

using session::WindowId;
using session::windowSystem;

RunningApplication thisProgram() {
  const auto& bundle = Bundle::mainBundle();
  return RunningApplication(getpid(), bundle.bundleIdentifier(), bundle.stringForInfoDictionaryKey("CFBundleName"));
}

// What a window says about its application, resolved once per window.
RunningApplication applicationOfWindow(WindowId window, int pid) {
  if (pid == getpid()) return thisProgram();
  static std::map<WindowId, RunningApplication> resolved;
  if (auto found = resolved.find(window); found != resolved.end() && found->second.processIdentifier() == pid)
    return found->second;
  auto app = windowSystem().applicationOf(window);
  RunningApplication application(pid, app.desktopEntryId, app.localizedName);
  if (resolved.size() >= 512) resolved.clear();  // windows come and go; resolving again is cheap enough
  resolved.insert_or_assign(window, application);
  return application;
}

struct ClientWindow {
  WindowId window;
  int pid;
};

// Managed windows with a process, bottom to top.
std::vector<ClientWindow> clientWindows() {
  auto& system = windowSystem();
  std::vector<ClientWindow> windows;
  for (WindowId window : system.windows())
    if (auto pid = system.processOf(window)) windows.push_back(ClientWindow{window, *pid});
  return windows;
}

std::optional<ClientWindow> frontWindow() {
  auto& system = windowSystem();
  auto window = system.frontWindow();
  if (!window) return std::nullopt;
  auto pid = system.processOf(*window);
  if (!pid) return std::nullopt;
  return ClientWindow{*window, *pid};
}

// Each process's window that was in front last, as the activation events
// showed it.
std::map<int, WindowId>& lastFrontWindows() {
  static std::map<int, WindowId> windows;
  return windows;
}

void noteFront(const ClientWindow& front) {
  auto& windows = lastFrontWindows();
  if (windows.size() >= 512) windows.clear();  // processes come and go; the top-most window serves meanwhile
  windows.insert_or_assign(front.pid, front.window);
}

}  // namespace

Workspace& Workspace::sharedWorkspace() {
  static Workspace* workspace = [] {
    auto* shared = new Workspace();  // lives as long as the process
    auto& system = windowSystem();
    // Posts once per change of the front window: fcitx5 keeps an input
    // context per window, so another window of the same application is a
    // change to switch too. Focus moving between this program's own windows
    // is no activation, as AppKit has it.
    auto lastFront = std::make_shared<std::optional<ClientWindow>>(frontWindow());
    if (*lastFront) noteFront(**lastFront);
    system.setFrontChanged([shared, lastFront] {
      auto front = frontWindow();
      if (!front) return;
      noteFront(*front);
      const auto& last = *lastFront;
      if (last && last->window == front->window && last->pid == front->pid) return;
      // This program's own request landing after the user's later choice:
      // the user's window is asked for again, and comes to the front as a
      // change of its own.
      if (auto overtaken = session::ActivationOrder::shared().changed(front->window, front->pid, getpid(),
                                                                      MainQueue::main().now()))
        session::requestActivation(*overtaken);
      const bool withinThisProgram = last && last->pid == getpid() && front->pid == getpid();
      *lastFront = front;
      if (withinThisProgram) return;
      auto application = applicationOfWindow(front->window, front->pid);
      MainQueue::main().async([shared, application] {
        shared->notificationCenter().postNotification(Notification{
            NSWorkspaceDidActivateApplicationNotification, {{NSWorkspaceApplicationKey, application}}});
      });
    });
    session::watchSessionNotifications(shared->notificationCenter());
    return shared;
  }();
  return *workspace;
}

std::optional<RunningApplication> Workspace::frontmostApplication() const {
  auto front = frontWindow();
  if (!front) return std::nullopt;
  return applicationOfWindow(front->window, front->pid);
}

std::optional<pid_type> Workspace::frontmostProcessIdentifier() const {
  auto front = frontWindow();
  if (!front) return std::nullopt;
  return front->pid;
}

std::vector<RunningApplication> Workspace::runningApplications() const {
  // In the window manager's client order, one entry per process, this
  // program last (as on the simulated desktop).
  std::vector<RunningApplication> applications;
  for (const auto& client : clientWindows()) {
    if (client.pid == getpid()) continue;
    bool listed = std::any_of(applications.begin(), applications.end(),
                              [&](const RunningApplication& app) { return app.processIdentifier() == client.pid; });
    if (!listed) applications.push_back(applicationOfWindow(client.window, client.pid));
  }
  applications.push_back(thisProgram());
  return applications;
}

std::vector<RunningApplication> RunningApplication::runningApplicationsWithBundleIdentifier(
    const std::string& bundleID) {
  std::vector<RunningApplication> matching;
  for (auto& app : Workspace::sharedWorkspace().runningApplications())
    if (app.bundleIdentifier() == bundleID) matching.push_back(app);
  return matching;
}

bool RunningApplication::activateWithOptions(unsigned) const {
  // Refused when the user chose another program's window while one of this
  // program's activations was on its way: that choice is the latest, and the
  // workspace brings it back itself.
  if (auto choice = session::ActivationOrder::shared().overtakingChoice(MainQueue::main().now()))
    if (windowSystem().processOf(*choice) != pid_) return false;
  // The window the user was in last, else the application's top-most one.
  auto windows = clientWindows();
  auto last = session::lastFrontWindowOf(pid_);
  auto top = std::find_if(windows.rbegin(), windows.rend(), [&](const ClientWindow& c) {
    return c.pid == pid_ && (!last || c.window == *last);
  });
  if (top == windows.rend())
    top = std::find_if(windows.rbegin(), windows.rend(), [&](const ClientWindow& c) { return c.pid == pid_; });
  if (top == windows.rend()) return false;
  session::requestActivation(top->window);
  return true;
}

bool RunningApplication::isTerminated() const {
  // The process is gone, or has ended and waits for its parent to reap it;
  // one that lives on without windows still runs.
  if (kill(pid_, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "pid (comm) state ...": the command may hold spaces and parentheses.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

std::optional<std::string> Workspace::frontApplicationUnavailable() const { return windowSystem().problem(); }

namespace session {

std::optional<FrontWindow> frontWindow() {
  auto front = platform::frontWindow();
  if (!front) return std::nullopt;
  return FrontWindow{front->window, front->pid};
}

std::optional<RunningApplication> applicationOfWindow(WindowId window) {
  auto pid = windowSystem().processOf(window);
  if (!pid) return std::nullopt;
  return platform::applicationOfWindow(window, *pid);
}

std::optional<WindowId> lastFrontWindowOf(int pid) {
  auto& windows = lastFrontWindows();
  auto found = windows.find(pid);
  if (found == windows.end()) return std::nullopt;
  return found->second;
}

}  // namespace session

}  // namespace platform
