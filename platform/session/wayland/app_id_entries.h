// Which installed application a Wayland toplevel belongs to, from its
// app_id: the desktop entry named `app_id.desktop` (what the xdg-shell
// protocol asks app_ids to be), else the desktop-entry rules of X11 windows
// with the app_id as the window's class (StartupWMClass, then the entry's
// file name ignoring case).
#pragma once

#include <string>

#include "platform/session/workspace/desktop_entries.h"

namespace platform::session {

ResolvedApplication resolveAppId(const std::string& appId);

}  // namespace platform::session
