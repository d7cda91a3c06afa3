// Stand-in for NSScreen: the main screen of the simulated desktop.
#pragma once

#include <optional>

#include "platform/appkit/geometry.h"

namespace platform {

class Screen {
 public:
  explicit Screen(Rect visibleFrame) : visibleFrame_(visibleFrame) {}
  // NSScreen mainScreen: nothing when the desktop has no screen.
  static std::optional<Screen> mainScreen();
  // The frame minus the menu bar and the Dock.
  Rect visibleFrame() const { return visibleFrame_; }

 private:
  Rect visibleFrame_;
};

}  // namespace platform
