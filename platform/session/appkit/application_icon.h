// The program's icon and the tray item's images, read from the PNGs drawn in
// resources/linux/icons and compiled into the program, so that they need no
// icon theme or SVG image plugin at run time.
#pragma once

#include <QIcon>

namespace platform::session {

// Velquin's icon: "VQ" on a blue plate.
QIcon applicationIcon();

// What the tray item shows: switching on, paused, or a problem on the status
// line. Each is legible at the tray sizes (16, 22, 24 px and twice those).
enum class TrayImage { Normal, Paused, Problem };
QIcon trayIcon(TrayImage image);

}  // namespace platform::session
