// Which installed application a window belongs to: its desktop-entry id (the
// bundle identifier of the real session) and its localized name; and the
// applications a user can launch, as a chooser lists them. Desktop entries
// are read with GLib's desktop-app-info, from the XDG data directories'
// `applications` folders (the first folder with an id wins).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/session/workspace/program_identifier.h"

namespace platform::session {

struct WindowIdentity {
  std::optional<std::string> gtkApplicationId;  // _GTK_APPLICATION_ID
  std::optional<std::string> kdeDesktopFile;    // _KDE_NET_WM_DESKTOP_FILE
  std::optional<std::string> wmInstance, wmClass;  // WM_CLASS
  std::optional<std::string> executable;           // the window's process's program name
};

struct ResolvedApplication {
  std::optional<std::string> desktopEntryId;  // e.g. "org.gnome.Terminal.desktop", or a program identifier
  std::optional<std::string> localizedName;
};

// In this order: the GTK application id, the KDE desktop file, then an
// installed entry whose StartupWMClass is the window's class (else its
// instance), then one whose file name is the class or instance (exactly,
// then ignoring case). The name is the entry's localized Name, else the
// window's class. Without an entry the window's program is known by a
// program identifier: its WM_CLASS class, else its executable's name.
ResolvedApplication resolveApplication(const WindowIdentity& window);

// The program identifier of a window's program (program_identifier.h).
std::optional<std::string> programIdentifier(const WindowIdentity& window);

// An application entry a user can launch from a menu here.
struct LaunchableApplication {
  std::string id;           // desktop-entry id
  std::string path;         // the entry's file
  std::string name;         // localized Name; empty without one
  std::string genericName;  // localized GenericName, may be empty
  std::vector<std::string> keywords;  // localized Keywords
  std::string icon;         // an icon theme name or an absolute path; may be empty
};

// Every entry GLib takes for an application (Type=Application, not Hidden,
// TryExec found) that is also shown here: not NoDisplay, and shown in
// XDG_CURRENT_DESKTOP by OnlyShowIn/NotShowIn. Unsorted. (Bundle::
// whyNotAddable says which of these an entry fails.)
std::vector<LaunchableApplication> launchableApplications();

}  // namespace platform::session
