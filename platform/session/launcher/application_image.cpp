// The menu-bar application is not in this image: start-up gave the process
// to the application image before dispatch, so dispatch never gets here.
#include <iostream>

namespace velquin {

// The entry point's step 5 (main/entry_point.h), for this image.
int runApplication();

int runApplication() {
  std::cerr << "velquin: the application runs in velquin-session-application, not in this image\n";
  return 70;  // EX_SOFTWARE
}

}  // namespace velquin
