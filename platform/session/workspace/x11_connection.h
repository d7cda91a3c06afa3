// This program's own connection to the X server, apart from Qt's, so that the
// root windows' property events are ours. Every screen of the display is
// watched: each has its own root window, and its window manager its own
// _NET_ACTIVE_WINDOW. Events are read on the main queue's run loop through a
// socket notifier, and whatever xcb queued while waiting for a reply is read
// before the loop waits again.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace platform::session {

class X11Connection {
 public:
  // The connection of the process, opened on first use (DISPLAY).
  static X11Connection& shared();

  bool isOpen() const { return ewmhReady_; }
  xcb_connection_t* connection() const { return connection_; }
  xcb_ewmh_connection_t& ewmh() { return ewmh_; }
  // The root window of the screen DISPLAY names.
  xcb_window_t root() const { return roots_.empty() ? 0 : roots_[defaultScreen_]; }

  // The front window: _NET_ACTIVE_WINDOW of the screen that holds the
  // keyboard focus; nothing when none is active or no window manager runs.
  std::optional<xcb_window_t> activeWindow();
  // _NET_CLIENT_LIST_STACKING bottom to top (else _NET_CLIENT_LIST), screen
  // after screen.
  std::vector<xcb_window_t> clientWindowsStacking();
  // The process of a window: its _NET_WM_PID, else the process of the X
  // client that made it (local clients only); nothing when neither is known.
  std::optional<int> windowPid(xcb_window_t window);
  // A text property (UTF8_STRING or STRING); nothing when absent.
  std::optional<std::string> textProperty(xcb_window_t window, const char* atomName);
  // WM_CLASS: instance and class.
  std::optional<std::pair<std::string, std::string>> windowClass(xcb_window_t window);
  // The EWMH activation request, as a pager sends it (source indication 2),
  // so the window manager does not treat it as focus stealing; sent to the
  // root window of the window's own screen.
  void requestActivation(xcb_window_t window);
  // An EWMH window manager runs on the display's screen: its check window
  // names itself, and it supports _NET_ACTIVE_WINDOW. Kept up to date from
  // the root's and the check window's events, so asking costs nothing.
  bool hasWindowManager() const { return windowManager_; }
  // The display as DISPLAY names it, for messages.
  std::string displayName() const;

  // The pointer picks a window, as xprop does: the pointer is grabbed with a
  // cross-hair, and the first button's click names the client window under
  // it (another button, or no window there, names none). `picked` runs on
  // the main queue once. False when the pointer cannot be grabbed.
  bool pickWindow(std::function<void(std::optional<xcb_window_t>)> picked);
  bool isPicking() const { return static_cast<bool>(picked_); }
  // Ends a pick under way; its handler is told no window was picked.
  void cancelPick();

  // Called on the main queue's run loop after _NET_ACTIVE_WINDOW changed on
  // any screen.
  void setActiveWindowChanged(std::function<void()> handler) { activeWindowChanged_ = std::move(handler); }
  // Called once a window manager came or went (_NET_SUPPORTING_WM_CHECK).
  void setWindowManagerChanged(std::function<void()> handler) { windowManagerChanged_ = std::move(handler); }

 private:
  X11Connection();
  void readEvents();
  void readQueuedEvents();
  void handle(xcb_generic_event_t* event, bool& activeChanged, bool& managerChanged);
  void dispatch(bool activeChanged, bool managerChanged);
  void serverWentAway();
  xcb_atom_t atom(const char* name);
  std::optional<xcb_window_t> activeWindowOn(int screen);
  int screenOf(xcb_window_t window);
  bool isRoot(xcb_window_t window) const;
  std::optional<int> clientPid(xcb_window_t window);
  std::optional<xcb_window_t> clientWindowWithin(xcb_window_t frame);
  void lookForWindowManager();

  xcb_connection_t* connection_ = nullptr;
  xcb_ewmh_connection_t ewmh_{};
  bool ewmhReady_ = false;
  int defaultScreen_ = 0;
  std::vector<xcb_window_t> roots_;
  bool windowManager_ = false;
  xcb_window_t managerCheckWindow_ = XCB_WINDOW_NONE;
  std::function<void()> activeWindowChanged_;
  std::function<void()> windowManagerChanged_;
  QSocketNotifier* notifier_ = nullptr;
  int resourceExtension_ = 0;  // X-Resource: 1 present, -1 absent, 0 not asked yet
  xcb_cursor_t pickCursor_ = XCB_NONE;
  std::function<void(std::optional<xcb_window_t>)> picked_;
};

}  // namespace platform::session
