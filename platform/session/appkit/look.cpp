#include "platform/session/appkit/look.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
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

// A ring drawn over the window, just outside the focused widget's edges,
// so that it shows on every kind of control alike.
class FocusRing : public QWidget {
 public:
  explicit FocusRing(QWidget& window) : QWidget(&window) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::FocusIn:
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == window()) {
          const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
          // A click shows where the focus is by itself; a popup's or the
          // window's return keeps what was shown before.
          if (reason == Qt::MouseFocusReason) keyboard_ = false;
          if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            keyboard_ = true;
          follow(widget);
        }
        break;
      case QEvent::KeyPress:
        // Keys in use: the focus shows from now on, also where it was
        // given when the window came up.
        if (auto* widget = qobject_cast<QWidget*>(watched); !keyboard_ && widget && widget->window() == window()) {
          keyboard_ = true;
          place();
        }
        break;
      case QEvent::FocusOut:
        if (watched == target_ && !target_->hasFocus()) follow(nullptr);
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::EnabledChange:
        // The widget, or a row or the window around it, moved.
        if (auto* widget = qobject_cast<QWidget*>(watched);
            target_ && widget && widget != this && (widget == target_ || widget->isAncestorOf(target_)))
          place();
        break;
      default: break;
    }
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), kWidth));
    painter.setBrush(Qt::NoBrush);
    const double inset = kWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
  }

 private:
  static constexpr int kWidth = 2;
  static constexpr int kOutset = 3;

  void follow(QWidget* widget) {
    target_ = widget;
    place();
  }
  void place() {
    if (!target_ || !keyboard_ || !target_->isVisible() || !target_->isEnabled()) {
      hide();
      return;
    }
    const QRect area(target_->mapTo(window(), QPoint(0, 0)), target_->size());
    setGeometry(area.adjusted(-kOutset, -kOutset, kOutset, kOutset));
    raise();
    show();
    update();
  }

  QPointer<QWidget> target_;
  // As the desktops do: no ring until the keyboard is used.
  bool keyboard_ = false;
};

}  // namespace

void showKeyboardFocus(QWidget& window) { new FocusRing(window); }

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
