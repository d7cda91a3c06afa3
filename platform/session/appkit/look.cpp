/*
 * Turns the platform's named fonts, colours and symbols into Qt values and puts them on widgets.
 * The two apply functions read what the widget has, work out what is wanted and set it only on a
 * difference, so repeated calls with the same value cost no repaint or new layout. The two symbol
 * functions go together: a null icon from the first leaves the second to supply text.
 */
#include "platform/session/appkit/look.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>
#include <cmath>

namespace platform::session {

namespace {

int qtWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::Regular: return QFont::Normal;
    case FontWeight::Medium: return QFont::Medium;
    case FontWeight::Semibold: return QFont::DemiBold;
    case FontWeight::Bold: return QFont::Bold;
  }
  return QFont::Normal;
}

}  // namespace

void applyFont(QWidget& widget, const Font& font) {
  QFont qfont = widget.font();
  const int pixels = static_cast<int>(std::lround(font.pointSize()));
  const auto weight = static_cast<QFont::Weight>(qtWeight(font.weight()));
  // A font sized in points reports a pixel size of -1, so it never matches here and gets its pixel
  // size set.
  if (qfont.pixelSize() == pixels && qfont.weight() == weight) return;
  qfont.setPixelSize(pixels);
  qfont.setWeight(weight);
  widget.setFont(qfont);
}

void applyTextColor(QWidget& widget, const Color& color) {
  QPalette palette = widget.palette();
  // From the application's palette: the widget's own may hold an earlier colour.
  const QColor text = QApplication::palette(&widget).color(QPalette::WindowText);
  QColor wanted = text;
  if (color == Color::secondaryLabelColor()) {
    // Text at reduced contrast over the window background.
    const QColor base = palette.color(QPalette::Window);
    // Black text on a white window gives 0 * 0.55 + 1 * 0.45 = 0.45 in each channel, a mid grey.
    wanted = QColor::fromRgbF(text.redF() * 0.55f + base.redF() * 0.45f, text.greenF() * 0.55f + base.greenF() * 0.45f,
                              text.blueF() * 0.55f + base.blueF() * 0.45f);
  } else if (color == Color::systemRedColor()) {
    wanted = QColor(0xd7, 0x00, 0x15);
  }
  if (palette.color(QPalette::WindowText) == wanted) return;
  palette.setColor(QPalette::WindowText, wanted);
  widget.setPalette(palette);
}

QIcon symbolIcon(const Image& image, QStyle* style) {
  if (image.symbolName() == "arrow.clockwise") {
    QIcon themed = QIcon::fromTheme(QStringLiteral("view-refresh"));
    if (!themed.isNull()) return themed;
    if (style) return style->standardIcon(QStyle::SP_BrowserReload);
  }
  return {};
}

QString symbolFallbackTitle(const Image& image) {
  if (image.symbolName() == "arrow.clockwise") return QStringLiteral("刷新");
  return image.accessibilityDescription() ? QString::fromStdString(*image.accessibilityDescription()) : QString();
}

}  // namespace platform::session
