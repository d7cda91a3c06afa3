/*
 * Resets the shared application, status bar and open panel, whose state would otherwise carry over
 * between tests.
 */
#include "platform/appkit/appkit_testing.h"

#include "platform/appkit/application.h"
#include "platform/appkit/open_panel.h"
#include "platform/appkit/status_bar.h"

namespace platform {

void resetAppKitForTesting() {
  Application::sharedApplication().resetForTesting();
  StatusBar::systemStatusBar().resetForTesting();
  OpenPanel::resetForTesting();
}

}  // namespace platform
