/*
 * Wraps the visible frame the system layer reports, or returns nullopt without one.
 */
#include "platform/appkit/screen.h"

#include "platform/appkit/system.h"

namespace platform {

std::optional<Screen> Screen::mainScreen() {
  const auto& frame = system::mainScreenVisibleFrame();
  if (!frame) return std::nullopt;
  return Screen(*frame);
}

}  // namespace platform
