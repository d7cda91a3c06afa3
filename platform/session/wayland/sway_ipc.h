// sway's IPC (the i3 protocol on SWAYSOCK), asked for one thing the
// foreign-toplevel protocol does not tell: which process a window belongs
// to. sway knows it from the client's socket credentials and lists it with
// each view of its tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::session {

struct SwayView {
  int pid = 0;
  std::string appId, title;
  bool focused = false;
};

// sway's views (those with an app_id: Wayland clients), read from the
// socket `socketPath` (SWAYSOCK when empty); nothing when no sway answers
// within a moment.
std::optional<std::vector<SwayView>> swayViews(const std::string& socketPath = "");

// The process of the window with this app_id and title, when sway's views
// name exactly one; `front` prefers the focused view among several.
std::optional<int> swayProcessOf(const std::vector<SwayView>& views, const std::string& appId,
                                 const std::string& title, bool front);

}  // namespace platform::session
