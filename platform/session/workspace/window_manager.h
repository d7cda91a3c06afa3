// Whether a window manager names the front window: without an EWMH one
// (_NET_SUPPORTING_WM_CHECK, _NET_ACTIVE_WINDOW) the program cannot follow
// the front application, and says so instead of going stale.
#pragma once

#include <optional>
#include <string>

namespace platform::session {

// What the user reads on standard error and the status line.
std::string noWindowManagerMessage();
// That message while no window manager runs; nothing while one does.
std::optional<std::string> workspaceProblem();

}  // namespace platform::session
