// Which window system the program follows, chosen when it starts from what
// the session says of itself and what it offers. A Wayland session is served
// by the compositor's own route to the front window, never by X11 through
// XWayland (which sees only the X clients); an X11 session by its EWMH
// window manager.
#pragma once

#include <optional>
#include <string>

namespace platform::session {

enum class WindowSystemKind {
  X11,              // EWMH window manager (x11_window_system.h)
  ForeignToplevel,  // wlroots compositors (wayland/foreign_toplevels.h)
  KWinScript,       // KDE Plasma (kwin/kwin_script_windows.h)
};

// What the session says and offers, as start-up finds it.
struct SessionOffers {
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string sessionType;     // XDG_SESSION_TYPE
  std::string currentDesktop;  // XDG_CURRENT_DESKTOP, desktop names separated by ':'
  std::string xDisplay;        // DISPLAY
  bool compositorAnswers = false;  // a connection to WAYLAND_DISPLAY opens
  bool foreignToplevel = false;  // the compositor offers wlr-foreign-toplevel-management and a seat
  bool kwin = false;             // org.kde.KWin is owned on the session bus
  bool xDisplayOpens = false;    // an X server answers on DISPLAY
};

struct WindowSystemChoice {
  std::optional<WindowSystemKind> kind;
  // Without a kind: why this session cannot be served, as the user reads it.
  std::string refusal;
};

// A Wayland session: WAYLAND_DISPLAY names a compositor, or the session says so.
bool isWaylandSession(const SessionOffers& offers);
// On a Wayland session: GNOME is refused (its Shell needs an extension to
// tell the front window), KDE takes the KWin script, any other compositor
// the foreign-toplevel protocol, else the KWin script where KWin runs; else
// the X server where one answers. Nothing, with the reason, otherwise.
WindowSystemChoice chooseWindowSystem(const SessionOffers& offers);

}  // namespace platform::session
