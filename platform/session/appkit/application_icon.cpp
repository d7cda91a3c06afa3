/*
 * Paints icons at run time instead of loading image files. Both public functions fill a QIcon with
 * one pixmap per listed size, each drawn afresh so that the text is fitted to that size, not
 * scaled from another. They share drawFitted() for text; titleIcon() goes through drawTitle(),
 * which gives each word of the title its own row.
 */
#include "platform/session/appkit/application_icon.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringList>

namespace platform::session {

namespace {

constexpr QChar kPause(0x23F8);

QFont boldFont(double pixels) {
  QFont font;
  font.setPixelSize(static_cast<int>(pixels));
  font.setWeight(QFont::Bold);
  return font;
}

// Draws `text` centred in `area`, as large as fits.
void drawFitted(QPainter& painter, const QRectF& area, const QString& text) {
  QFont font = boldFont(area.height() * 0.8);
  QFontMetricsF metrics(font);
  const double scale = std::min(area.width() / metrics.horizontalAdvance(text), area.height() / metrics.height());
  // Only shrinks: a scale of 0.75 takes a 30-pixel font to 22, as the cast drops the fraction. The
  // floor of 1 is there because Qt rejects a pixel size of zero.
  if (scale < 1) font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * scale)));
  painter.setFont(font);
  painter.drawText(area, Qt::AlignCenter, text);
}

// Bars and gap are each 0.22 of the height, so the sign spans 0.66 of it, centred across the area.
// The colour comes from the painter's pen, which must be set first.
void drawPauseBars(QPainter& painter, const QRectF& area) {
  const double barWidth = area.height() * 0.22;
  const double gap = area.height() * 0.22;
  const double left = area.center().x() - gap / 2 - barWidth;
  painter.fillRect(QRectF(left, area.top(), barWidth, area.height()), painter.pen().color());
  painter.fillRect(QRectF(left + barWidth + gap, area.top(), barWidth, area.height()), painter.pen().color());
}

QPixmap drawTitle(const QString& title, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(QColor(0x20, 0x20, 0x20));
  QPainterPath plate;
  plate.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size * 0.18, size * 0.18);
  painter.fillPath(plate, QColor(0xf4, 0xf4, 0xf4));
  const QStringList words = title.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // At size 64 with two words, each row is 26.88 high and the second starts at 32. The minimum of
  // 1 avoids dividing by zero for a blank title, which leaves just the plate.
  const double rowHeight = (size * 0.84) / static_cast<double>(std::max<qsizetype>(1, words.size()));
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QRectF row(size * 0.08, size * 0.08 + rowHeight * static_cast<double>(i), size * 0.84, rowHeight);
    // The bars replace the symbol only when it stands alone as a word and the bold font lacks it.
    if (words[i] == QString(kPause) && !QFontMetricsF(boldFont(rowHeight)).inFont(kPause)) {
      drawPauseBars(painter, row.adjusted(0, rowHeight * 0.15, 0, -rowHeight * 0.15));
    } else {
      drawFitted(painter, row, words[i]);
    }
  }
  return pixmap;
}

}  // namespace

QIcon applicationIcon() {
  QIcon icon;
  for (int size : {16, 22, 32, 48, 64, 128}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    painter.fillPath(plate, QColor(0x2f, 0x6f, 0xd6));
    painter.setPen(Qt::white);
    drawFitted(painter, QRectF(size * 0.12, size * 0.2, size * 0.76, size * 0.6), QStringLiteral("VQ"));
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon titleIcon(const QString& title) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(drawTitle(title, size));
  return icon;
}

}  // namespace platform::session
