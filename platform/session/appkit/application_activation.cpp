// This program's activation in the real session: the window it made key (or
// the about panel) comes to the front and takes the keyboard focus.
#include "platform/appkit/application.h"
#include "platform/desktop/desktop.h"
#include "platform/session/appkit/widget_peers.h"

namespace platform {

bool Application::isActive() const { return Desktop::shared().isSelfActive(); }

void Application::activateIgnoringOtherApps(bool) {
  Desktop::shared().activateSelf();
  session::WidgetPeers::shared().activate();
}

}  // namespace platform
