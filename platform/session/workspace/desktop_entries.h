// Which installed application a window belongs to: its desktop-entry id (the
// bundle identifier of the real session) and its localized name. Desktop
// entries are read with GLib's desktop-app-info, from the XDG data
// directories' `applications` folders.
#pragma once

#include <optional>
#include <string>

namespace platform::session {

struct WindowIdentity {
  std::optional<std::string> gtkApplicationId;  // _GTK_APPLICATION_ID
  std::optional<std::string> kdeDesktopFile;    // _KDE_NET_WM_DESKTOP_FILE
  std::optional<std::string> wmInstance, wmClass;  // WM_CLASS
};

struct ResolvedApplication {
  std::optional<std::string> desktopEntryId;  // e.g. "org.gnome.Terminal.desktop"
  std::optional<std::string> localizedName;
};

// In this order: the GTK application id, the KDE desktop file, then an
// installed entry whose StartupWMClass is the window's class (else its
// instance), then one whose file name is the class or instance (exactly,
// then ignoring case). The name is the entry's localized Name, else the
// window's class. Without a match the application has no identifier.
ResolvedApplication resolveApplication(const WindowIdentity& window);

}  // namespace platform::session
