#include "platform/testing.h"

#include "platform/appkit/appkit_testing.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/user_defaults.h"
#include "platform/workspace/workspace.h"

namespace platform {

std::vector<int>& exitStatusesForTesting() {
  static std::vector<int> statuses;
  return statuses;
}

void resetForTesting(const DesktopDescription& description) {
  MainQueue::main().reset();
  MainQueue::main().useVirtualClock();
  Workspace::sharedWorkspace().notificationCenter().removeAllObservers();
  ProcessInfo::processInfo().resetForTesting();
  UserDefaults::resetForTesting();
  resetAppKitForTesting();
  // The application's termination ends the process, as on the real system;
  // in a test it records the status instead.
  exitStatusesForTesting().clear();
  setExitHandlerForTesting([](int status) { exitStatusesForTesting().push_back(status); });
  Desktop::installForTesting(description);
}

}  // namespace platform
