#include "platform/testing.h"

#include "platform/appkit/appkit_testing.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/user_defaults.h"
#include "platform/workspace/workspace.h"

namespace platform {

void resetForTesting(const DesktopDescription& description) {
  MainQueue::main().reset();
  MainQueue::main().useVirtualClock();
  Workspace::sharedWorkspace().notificationCenter().removeAllObservers();
  ProcessInfo::processInfo().resetForTesting();
  UserDefaults::resetForTesting();
  resetAppKitForTesting();
  Desktop::installForTesting(description);
}

}  // namespace platform
