#include "platform/appkit/screen.h"

namespace platform {

std::optional<Screen> Screen::mainScreen() {
  const auto& frame = Desktop::shared().mainScreenVisibleFrame();
  if (!frame) return std::nullopt;
  return Screen(*frame);
}

}  // namespace platform
