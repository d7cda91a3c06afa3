// This program's windows and activation on the real session. Every window of
// the retained tree that comes on screen is shown by its Qt widget peer (a
// real top-level window of the window system), without taking the focus, as
// AppKit orders a window front without activating the program. activateSelf
// asks the window system to make the key window (or the about panel just
// ordered front) the front one, so the sync window really takes the keyboard
// focus from the application in front and gives it back. The program is
// active while the front window is one of its own.
#include "platform/appkit/system.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

#include "platform/session/appkit/key_hand_on.h"
#include "platform/session/appkit/widget_peers.h"
#include "platform/session/appkit/window_peer.h"
#include "platform/dispatch/dispatch.h"
#include "platform/session/workspace/activation_order.h"
#include "platform/session/workspace/window_system.h"

namespace platform::system {

using session::KeyHandOn;
using session::WidgetPeers;
using session::windowSystem;

bool isSelfActive() {
  auto& system = windowSystem();
  auto front = system.frontWindow();
  if (!front) return false;
  auto pid = system.processOf(*front);
  return pid && *pid == getpid();
}

void activateSelf() {
  QWidget* target = WidgetPeers::shared().activationTarget();
  if (!target) return;
  // On X11 the window is mapped through Qt's connection and activated
  // through ours: a round trip on Qt's makes the server take the map first,
  // so the window manager manages the window before it reads the request.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    xcb_connection_t* qtConnection = x11->connection();
    std::free(xcb_get_input_focus_reply(qtConnection, xcb_get_input_focus(qtConnection), nullptr));
  }
  // What the user types during the hand-off is not for a window they cannot see.
  for (const auto& [window, peer] : WidgetPeers::shared().windowPeers())
    if (peer->widget() == target && KeyHandOn::isUnseen(*window)) KeyHandOn::shared().windowTakesFocus(target);
  if (auto own = windowSystem().ownWindow(static_cast<std::uint64_t>(target->winId())))
    session::requestActivation(*own);
}

void deactivateSelf() {
  // The request for this program's own window is answered at once by the
  // window manager, so there is none on its way to withdraw. In front, the
  // top-most window of another process gets the focus, as the window manager
  // would give it after this program's windows went away.
  if (!isSelfActive()) return;
  // The window the user chose while this program's activation was on its
  // way, which that activation overtook.
  if (auto choice = session::ActivationOrder::shared().overtakingChoice(MainQueue::main().now())) {
    session::requestActivation(*choice);
    return;
  }
  auto& system = windowSystem();
  auto windows = system.windows();
  for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
    auto pid = system.processOf(*window);
    if (pid && *pid != getpid()) {
      session::requestActivation(*window);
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

void windowOrderedFront(Window& window) {
  WidgetPeers::shared().windowOrderedFront(window);
  if (auto* peer = WidgetPeers::shared().peerOf(window); peer && KeyHandOn::isUnseen(window))
    KeyHandOn::shared().windowComesOnScreen(peer->widget());
}

void windowLeftScreen(const Window& window) {
  WidgetPeers::shared().windowLeftScreen(window);
  if (auto* peer = WidgetPeers::shared().peerOf(window); peer && KeyHandOn::isUnseen(window))
    KeyHandOn::shared().windowLeftScreen(peer->widget());
}

}  // namespace platform::system
