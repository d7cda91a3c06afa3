// This program's windows and activation on the real session. Every window of
// the retained tree that comes on screen gets a real top-level X window (a
// QWidget peer: title, content rectangle, alpha, mouse transparency), shown
// without taking the focus, as AppKit orders a window front without
// activating the program. activateSelf asks the window manager to make the
// key window's peer active (the EWMH request), so the sync window really
// takes the keyboard focus from the application in front and gives it back.
// The program is active while the active window is one of its own.
#include "platform/appkit/system.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/session/workspace/x11_connection.h"

namespace platform::system {

namespace {

using session::X11Connection;

std::map<const Window*, std::unique_ptr<QWidget>>& peers() {
  static auto* map = new std::map<const Window*, std::unique_ptr<QWidget>>();
  return *map;
}

// AppKit's rectangles have their origin bottom left; X's top left.
QRect toScreen(const Rect& rect) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int height = screen ? screen->geometry().height() : 600;
  return QRect(static_cast<int>(rect.x), static_cast<int>(height - rect.y - rect.height),
               std::max(1, static_cast<int>(rect.width)), std::max(1, static_cast<int>(rect.height)));
}

QWidget* peerOf(Window& window) {
  auto& map = peers();
  auto& peer = map[&window];
  if (!peer) {
    peer = std::make_unique<QWidget>();
    peer->setAttribute(Qt::WA_ShowWithoutActivating);
  }
  peer->setWindowTitle(QString::fromStdString(window.title()));
  peer->setWindowOpacity(window.alphaValue());
  peer->setAttribute(Qt::WA_TransparentForMouseEvents, window.ignoresMouseEvents());
  peer->setGeometry(toScreen(window.contentRect()));
  return peer.get();
}

}  // namespace

bool isSelfActive() {
  auto& x11 = X11Connection::shared();
  auto active = x11.activeWindow();
  if (!active) return false;
  auto pid = x11.windowPid(*active);
  return pid && *pid == getpid();
}

void activateSelf() {
  auto key = Application::sharedApplication().designatedKeyWindow();
  if (!key || !key->isVisible()) return;
  QWidget* peer = peerOf(*key);
  peer->show();
  // The window is mapped through Qt's connection and activated through ours:
  // a round trip on Qt's makes the server take the map first, so the window
  // manager manages the window before it reads the request.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    xcb_connection_t* qtConnection = x11->connection();
    std::free(xcb_get_input_focus_reply(qtConnection, xcb_get_input_focus(qtConnection), nullptr));
  }
  X11Connection::shared().requestActivation(static_cast<xcb_window_t>(peer->winId()));
}

void deactivateSelf() {
  // The request for this program's own window is answered at once by the
  // window manager, so there is none on its way to withdraw. In front, the
  // top-most window of another process gets the focus, as the window manager
  // would give it after this program's windows went away.
  if (!isSelfActive()) return;
  auto& x11 = X11Connection::shared();
  auto windows = x11.clientWindowsStacking();
  for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
    auto pid = x11.windowPid(*window);
    if (pid && *pid != getpid()) {
      x11.requestActivation(*window);
      return;
    }
  }
}

std::optional<Rect> mainScreenVisibleFrame() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const QRect area = screen->availableGeometry();
  const int height = screen->geometry().height();
  return Rect{static_cast<double>(area.x()), static_cast<double>(height - area.y() - area.height()),
              static_cast<double>(area.width()), static_cast<double>(area.height())};
}

void windowOrderedFront(Window& window) { peerOf(window)->show(); }

void windowLeftScreen(const Window& window) {
  auto& map = peers();
  if (auto found = map.find(&window); found != map.end()) found->second->hide();
}

}  // namespace platform::system
