// How the platform's named fonts, colours and symbol images look on a Qt
// desktop.
#pragma once

#include <QIcon>
#include <QString>

#include "platform/appkit/color_font.h"
#include "platform/appkit/image.h"

class QStyle;
class QWidget;

namespace platform::session {

// The system font at the font's size (points taken as logical pixels, as on
// the platform) and weight.
void applyFont(QWidget& widget, const Font& font);
// The named colour as the widget's text colour.
void applyTextColor(QWidget& widget, const Color& color);
// The desktop's icon for a system symbol: the icon theme's, else the style's
// own; null when there is neither.
QIcon symbolIcon(const Image& image, QStyle* style);
// What a button shows in place of a symbol it cannot draw.
QString symbolFallbackTitle(const Image& image);
// Rings whichever widget of `window` has the keyboard focus once the keyboard
// is in use, and not after a mouse click gave it the focus: most styles mark
// focus faintly or not at all.
void showKeyboardFocus(QWidget& window);

}  // namespace platform::session
