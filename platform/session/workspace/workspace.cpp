// NSWorkspace over the X server and an EWMH window manager: the front
// application owns _NET_ACTIVE_WINDOW, its process is the window's
// _NET_WM_PID, its bundle identifier the desktop-entry id resolved from the
// window. The activation notification follows property changes of
// _NET_ACTIVE_WINDOW on the root window, read on the main queue's run loop.
#include "platform/workspace/workspace.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/session/workspace/desktop_entries.h"
#include "platform/session/workspace/session_notifications.h"
#include "platform/session/workspace/x11_connection.h"

namespace platform {

namespace {

using session::X11Connection;

RunningApplication thisProgram() {
  const auto& bundle = Bundle::mainBundle();
  return RunningApplication(getpid(), bundle.bundleIdentifier(), bundle.stringForInfoDictionaryKey("CFBundleName"));
}

// What a window says about its application, resolved once per window.
RunningApplication applicationOfWindow(xcb_window_t window, int pid) {
  if (pid == getpid()) return thisProgram();
  static std::map<xcb_window_t, RunningApplication> resolved;
  if (auto found = resolved.find(window); found != resolved.end() && found->second.processIdentifier() == pid)
    return found->second;
  auto& x11 = X11Connection::shared();
  session::WindowIdentity identity;
  identity.gtkApplicationId = x11.textProperty(window, "_GTK_APPLICATION_ID");
  identity.kdeDesktopFile = x11.textProperty(window, "_KDE_NET_WM_DESKTOP_FILE");
  if (auto wmClass = x11.windowClass(window)) {
    identity.wmInstance = wmClass->first;
    identity.wmClass = wmClass->second;
  }
  auto app = session::resolveApplication(identity);
  RunningApplication application(pid, app.desktopEntryId, app.localizedName);
  if (resolved.size() >= 512) resolved.clear();  // windows come and go; resolving again is cheap enough
  resolved.insert_or_assign(window, application);
  return application;
}

struct ClientWindow {
  xcb_window_t window;
  int pid;
};

// Managed windows with a process, bottom to top.
std::vector<ClientWindow> clientWindows() {
  auto& x11 = X11Connection::shared();
  std::vector<ClientWindow> windows;
  for (xcb_window_t window : x11.clientWindowsStacking())
    if (auto pid = x11.windowPid(window)) windows.push_back(ClientWindow{window, *pid});
  return windows;
}

std::optional<ClientWindow> frontWindow() {
  auto& x11 = X11Connection::shared();
  auto window = x11.activeWindow();
  if (!window) return std::nullopt;
  auto pid = x11.windowPid(*window);
  if (!pid) return std::nullopt;
  return ClientWindow{*window, *pid};
}

}  // namespace

Workspace& Workspace::sharedWorkspace() {
  static Workspace* workspace = [] {
    auto* shared = new Workspace();  // lives as long as the process
    // Posts once per change of the front process, as the system does: focus
    // moving between windows of one application is no activation.
    auto lastFront = std::make_shared<std::optional<int>>();
    if (auto front = frontWindow()) *lastFront = front->pid;
    X11Connection::shared().setActiveWindowChanged([shared, lastFront] {
      auto front = frontWindow();
      if (!front || *lastFront == front->pid) return;
      *lastFront = front->pid;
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
  // The application's most recent window: the top-most of its windows.
  auto windows = clientWindows();
  auto top = std::find_if(windows.rbegin(), windows.rend(), [&](const ClientWindow& c) { return c.pid == pid_; });
  if (top == windows.rend()) return false;
  X11Connection::shared().requestActivation(top->window);
  return true;
}

bool RunningApplication::isTerminated() const {
  // The process is gone; one that lives on without windows still runs.
  return kill(pid_, 0) != 0 && errno == ESRCH;
}

}  // namespace platform
