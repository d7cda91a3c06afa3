#include "platform/session/appkit/window_peer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "platform/session/appkit/application_icon.h"
#include "platform/session/appkit/look.h"

namespace platform::session {

namespace {
// How long after the program asked for activation an activation is taken as
// the window manager's answer to it rather than the user's doing.
constexpr qint64 kOwnActivationEchoMs = 1500;
}  // namespace

class WindowPeer::TopLevel : public QWidget {
 public:
  explicit TopLevel(WindowPeer& peer) : peer_(peer) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The retained window decides: one that is not released is only hidden.
    event->ignore();
    peer_.window_->close();
    peer_.sync();
  }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    // Minimized by the user (the window manager's button): into the Dock.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !peer_.window_->isMiniaturized())
      peer_.window_->miniaturize();
    // Restored by the user: the window manager maps and activates it. A state
    // report alone does not count (the window manager may still be reporting
    // the state from before the program minimized the window), nor does the
    // answer to the program's own activation request, which the window
    // manager may carry out after a later minimize: the window goes back.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isMinimized() &&
        peer_.window_->isMiniaturized()) {
      if (peer_.activationRequested_.isValid() && peer_.activationRequested_.elapsed() < kOwnActivationEchoMs) {
        showMinimized();
      } else {
        peer_.window_->deminiaturize();
      }
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
      // The window manager gave this window the focus (the user clicked it,
      // or another of the program's windows went): it is the key window now,
      // as the refresh's checks must see it.
      peer_.window_->becomeKeyWindow();
    }
  }

 private:
  WindowPeer& peer_;
};

namespace {

Qt::WindowFlags flagsFor(std::uint64_t styleMask) {
  if (!(styleMask & NSWindowStyleMaskTitled)) return Qt::Window | Qt::FramelessWindowHint;
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
  if (styleMask & NSWindowStyleMaskClosable) flags |= Qt::WindowCloseButtonHint;
  if (styleMask & NSWindowStyleMaskMiniaturizable) flags |= Qt::WindowMinimizeButtonHint;
  if (styleMask & NSWindowStyleMaskResizable) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

int rounded(double value) { return static_cast<int>(std::lround(value)); }

// AppKit's rectangles have their origin bottom left; X's top left.
QRect toScreen(const Rect& rect) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int height = screen ? screen->geometry().height() : 600;
  return QRect(rounded(rect.x), rounded(height - rect.y - rect.height), std::max(1, rounded(rect.width)),
               std::max(1, rounded(rect.height)));
}

}  // namespace

WindowPeer::WindowPeer(std::shared_ptr<Window> window) : window_(std::move(window)), widget_(new TopLevel(*this)) {
  widget_->setWindowFlags(flagsFor(window_->styleMask()));
  widget_->setAttribute(Qt::WA_ShowWithoutActivating);
  widget_->setWindowIcon(applicationIcon());
  new QVBoxLayout(widget_);
  widget_->layout()->setContentsMargins(0, 0, 0, 0);
  if (window_->styleMask() & NSWindowStyleMaskTitled) showKeyboardFocus(*widget_);
}

WindowPeer::~WindowPeer() { delete widget_; }

void WindowPeer::build() {
  peers_.clear();
  delete content_;
  content_ = buildPeers(window_->contentView(), widget_, peers_);
  widget_->layout()->addWidget(content_);
  builtViewCount_ = countViews(*window_->contentView());
  // Tab goes through the controls in reading order, which is the tree's.
  QWidget* previous = nullptr;
  for (const auto& peer : peers_) {
    QWidget* control = peer->widget();
    if (!(control->focusPolicy() & Qt::TabFocus)) continue;
    if (previous) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

void WindowPeer::activationRequested() { activationRequested_.start(); }

void WindowPeer::sync() {
  const bool visible = window_->isVisible();
  if (visible && (!content_ || countViews(*window_->contentView()) != builtViewCount_)) build();
  const QString title = toQString(window_->title());
  if (widget_->windowTitle() != title) widget_->setWindowTitle(title);
  const Size minimum = window_->contentMinSize();
  widget_->setMinimumSize(rounded(minimum.width), rounded(minimum.height));
  for (const auto& peer : peers_) peer->sync();
  // Qt's Wayland plugin has no window opacity, and says so at every try.
  if (widget_->windowOpacity() != window_->alphaValue() && QGuiApplication::platformName() != QStringLiteral("wayland"))
    widget_->setWindowOpacity(window_->alphaValue());
  if (widget_->testAttribute(Qt::WA_TransparentForMouseEvents) != window_->ignoresMouseEvents())
    widget_->setAttribute(Qt::WA_TransparentForMouseEvents, window_->ignoresMouseEvents());
  // A titled window is placed once and then belongs to the user; a borderless
  // one (the sync window) stays where the program puts it.
  const bool titled = window_->styleMask() & NSWindowStyleMaskTitled;
  if (visible && (!placed_ || !titled)) {
    QRect frame = toScreen(window_->contentRect());
    frame.setWidth(std::max(frame.width(), widget_->minimumWidth()));
    frame.setHeight(std::max(frame.height(), widget_->minimumHeight()));
    if (widget_->geometry() != frame) widget_->setGeometry(frame);
    placed_ = true;
  }
  if (window_->isMiniaturized() && widget_->isVisible() && !widget_->isMinimized()) widget_->showMinimized();
  if (visible && (!widget_->isVisible() || widget_->isMinimized())) {
    widget_->showNormal();
    widget_->raise();
  }
  if (!visible && !window_->isMiniaturized() && widget_->isVisible()) widget_->hide();
}

}  // namespace platform::session
