// Step 5 of the dispatch: the menu-bar application.
#include "main/entry_point.h"
#include "platform/appkit/application.h"
#include "switching/app_delegate.h"

namespace velquin {

int runApplication() {
  auto& application = platform::Application::sharedApplication();
  // The application does not own its delegate; this reference keeps it alive
  // until the run loop returns.
  auto controller = AppDelegate::create();
  application.setDelegate(controller);
  application.setActivationPolicy(platform::Application::ActivationPolicy::Accessory);
  application.run();
  // Reached only when run() returns without terminating (the process ends
  // inside terminate()); the status is the controller's all the same.
  return controller->exitStatus();
}

}  // namespace velquin
