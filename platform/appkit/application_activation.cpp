// This program's active state, from the desktop it runs on; apart from the
// rest of the application object so that each edition answers it for its
// own desktop.
#include "platform/appkit/application.h"
#include "platform/desktop/desktop.h"

namespace platform {

bool Application::isActive() const { return Desktop::shared().isSelfActive(); }

void Application::activateIgnoringOtherApps(bool) { Desktop::shared().activateSelf(); }

}  // namespace platform
