// The KWin scripts this program loads over D-Bus. KWin offers no route to the
// front window from a plain client, but any client may load a script, and a
// script may call any bus peer: the front script reports each window KWin
// activates (and each that goes) to this program's own service, and an
// activation script, loaded for one request, makes a window KWin's active one.
#pragma once

#include <string>

namespace platform::session::kwin {

// The names the scripts are loaded under: a stale front script of a run that
// ended without unloading it is found by its name and replaced.
inline constexpr const char* kFrontScriptName = "velquin-front-window";
inline constexpr const char* kActivationScriptName = "velquin-activate-window";

// Where the scripts call back, on `service` (this program's unique bus name).
inline constexpr const char* kCallbackPath = "/org/velquin/KWinFront";
inline constexpr const char* kCallbackInterface = "org.velquin.KWinFront";

// Reports every window there is and each new one as Window(id, desktop file,
// resource class, pid), the window in front when it starts and each
// activation after as Activated(the same), every argument a string (a
// script's numbers reach D-Bus as doubles), and each window gone as Removed(id).
std::string frontScript(const std::string& service);
// Makes the window whose internal id is `windowId` the active one.
std::string activationScript(const std::string& windowId);

}  // namespace platform::session::kwin
