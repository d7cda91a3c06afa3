// This program's own connection to the X server, apart from Qt's, so that the
// root window's property events are ours. Its events are read on the main
// queue's run loop through a socket notifier.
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
  xcb_window_t root() const { return root_; }

  // _NET_ACTIVE_WINDOW, or nothing (none, or no window manager).
  std::optional<xcb_window_t> activeWindow();
  // _NET_CLIENT_LIST_STACKING bottom to top (else _NET_CLIENT_LIST).
  std::vector<xcb_window_t> clientWindowsStacking();
  // _NET_WM_PID of a window; nothing when it has none.
  std::optional<int> windowPid(xcb_window_t window);
  // A text property (UTF8_STRING or STRING); nothing when absent.
  std::optional<std::string> textProperty(xcb_window_t window, const char* atomName);
  // WM_CLASS: instance and class.
  std::optional<std::pair<std::string, std::string>> windowClass(xcb_window_t window);
  // The EWMH activation request, as a pager sends it (source indication 2),
  // so the window manager does not treat it as focus stealing.
  void requestActivation(xcb_window_t window);

  // Called on the main queue's run loop after _NET_ACTIVE_WINDOW changed.
  void setActiveWindowChanged(std::function<void()> handler) { activeWindowChanged_ = std::move(handler); }

 private:
  X11Connection();
  void readEvents();
  xcb_atom_t atom(const char* name);

  xcb_connection_t* connection_ = nullptr;
  xcb_ewmh_connection_t ewmh_{};
  bool ewmhReady_ = false;
  xcb_window_t root_ = 0;
  std::function<void()> activeWindowChanged_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform::session
