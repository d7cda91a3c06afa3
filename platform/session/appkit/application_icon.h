// The program's icon and the status item's image, drawn from text so that
// they need no image files or image plugins at run time.
#pragma once

#include <QIcon>
#include <QString>

namespace platform::session {

// Velquin's icon: "VQ" on a rounded square.
QIcon applicationIcon();
// A tray image showing `title` ("VQ", "VQ ⏸") as text; a word the fonts
// cannot draw, the pause symbol, is drawn as two bars.
QIcon titleIcon(const QString& title);

}  // namespace platform::session
