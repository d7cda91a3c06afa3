// The window in front, as the workspace follows it: the real session's other
// services use it where the window matters more than its process (fcitx5
// keeps one input context per window).
#pragma once

#include <xcb/xcb.h>

#include <optional>

#include "platform/workspace/workspace.h"

namespace platform::session {

struct FrontWindow {
  xcb_window_t window;
  int pid;  // _NET_WM_PID
};

// The active window, read at the call; nothing without one (or without a
// window manager).
std::optional<FrontWindow> frontWindow();

// The window of the process that was in front last (the one its user typed
// in; it may have gone since); nothing when none of its windows was seen in
// front.
std::optional<xcb_window_t> lastFrontWindowOf(int pid);

// The application of any client window, as the workspace names it in
// front; nothing when its process is unknown.
std::optional<RunningApplication> applicationOfWindow(xcb_window_t window);

}  // namespace platform::session
