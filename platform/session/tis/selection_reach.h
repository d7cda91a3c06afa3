// Whether fcitx5 carries out a selection in the focused client itself, with
// no change of the keyboard focus. It does on Wayland, where it sits between
// the compositor's keyboard and every client; on X11 its XIM and GTK clients
// are left to the input session refresh. Set once the session's window system
// is chosen; read by TISSelectionReachesTheFocusedClient.
#pragma once

namespace platform::session {

void setSelectionReachesTheFocusedClient(bool reaches);

}  // namespace platform::session
