// The window in front, as the workspace follows it: the real session's other
// services use it where the window matters more than its process (fcitx5
// keeps one input context per window).
#pragma once

#include <optional>

#include "platform/session/workspace/window_system.h"
#include "platform/workspace/workspace.h"

namespace platform::session {

struct FrontWindow {
  WindowId window;
  int pid;
};

// The active window, read at the call; nothing without one (or without a
// window system that names it).
std::optional<FrontWindow> frontWindow();

// The window of the process that was in front last (the one its user typed
// in; it may have gone since); nothing when none of its windows was seen in
// front.
std::optional<WindowId> lastFrontWindowOf(int pid);

// The application of any client window, as the workspace names it in
// front; nothing when its process is unknown.
std::optional<RunningApplication> applicationOfWindow(WindowId window);

}  // namespace platform::session
