/*
 * Answers the window system's questions by forwarding them to the process-wide X11Connection,
 * converting between WindowId and X window ids on the way. The objects hold no state of their own:
 * the change handlers live in that shared connection, and the last reported window manager state
 * in a function-local static. Lookups ask the X server afresh, while the window manager's presence
 * is read from what the connection has cached.
 */
#include "platform/session/workspace/x11_window_system.h"

#include <cstdio>

#include "platform/session/workspace/process_name.h"
#include "platform/session/workspace/window_manager.h"
#include "platform/session/workspace/x11_connection.h"

namespace platform::session {

namespace {

void reportWindowManager(bool present) {
  static std::optional<bool> reported;
  // An empty optional equals neither true nor false, so the first call gets through; after that
  // only a flip does. The connection also calls in when just _NET_SUPPORTED changes, which would
  // otherwise repeat the message.
  if (reported == present) return;
  const bool first = !reported;
  reported = present;
  const std::string display = X11Connection::shared().displayName();
  if (!present)
    std::fprintf(stderr, "velquin: %s\n", noWindowManagerMessage().c_str());
  else if (!first)
    std::fprintf(stderr, "velquin: 窗口管理器已在 X 显示 \"%s\" 上运行，Velquin 重新跟随前台应用。\n",
                 display.c_str());
  std::fflush(stderr);
}

xcb_window_t x11Window(WindowId window) { return static_cast<xcb_window_t>(window); }

}  // namespace

X11WindowSystem::X11WindowSystem() {
  auto& x11 = X11Connection::shared();
  x11.setWindowManagerChanged([] { reportWindowManager(X11Connection::shared().hasWindowManager()); });
  // The connection looked for a window manager while it was being constructed, before the handler
  // above was set, so the starting state has to be reported here.
  if (x11.isOpen()) reportWindowManager(x11.hasWindowManager());
}

std::string X11WindowSystem::name() const {
  return "X11（EWMH 窗口管理器，X 显示 \"" + X11Connection::shared().displayName() + "\"）";
}

std::optional<WindowId> X11WindowSystem::frontWindow() const {
  auto window = X11Connection::shared().activeWindow();
  if (!window) return std::nullopt;
  return *window;
}

std::vector<WindowId> X11WindowSystem::windows() const {
  auto stacking = X11Connection::shared().clientWindowsStacking();
  return std::vector<WindowId>(stacking.begin(), stacking.end());
}

std::optional<int> X11WindowSystem::processOf(WindowId window) const {
  return X11Connection::shared().windowPid(x11Window(window));
}

ResolvedApplication X11WindowSystem::applicationOf(WindowId id) const {
  auto& x11 = X11Connection::shared();
  const xcb_window_t window = x11Window(id);
  WindowIdentity identity;
  identity.gtkApplicationId = x11.textProperty(window, "_GTK_APPLICATION_ID");
  identity.kdeDesktopFile = x11.textProperty(window, "_KDE_NET_WM_DESKTOP_FILE");
  if (auto wmClass = x11.windowClass(window)) {
    identity.wmInstance = wmClass->first;
    identity.wmClass = wmClass->second;
  }
  // A WM_CLASS with an empty class part counts as missing here, though its instance name is still
  // passed on.
  if (!identity.wmClass || identity.wmClass->empty())
    if (auto pid = x11.windowPid(window)) identity.executable = executableNameOf(*pid);
  return resolveApplication(identity);
}

bool X11WindowSystem::activate(WindowId window) {
  auto& x11 = X11Connection::shared();
  if (!x11.isOpen()) return false;
  x11.requestActivation(x11Window(window));
  // True means the request was sent; the window manager may still ignore it.
  return true;
}

void X11WindowSystem::setFrontChanged(std::function<void()> handler) {
  // The connection has one slot, so a new handler replaces the previous one, even one set through
  // another instance.
  X11Connection::shared().setActiveWindowChanged(std::move(handler));
}

std::optional<std::string> X11WindowSystem::problem() const { return workspaceProblem(); }

}  // namespace platform::session
