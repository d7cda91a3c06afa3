// Sizes alongside the desktop's rectangles (points, origin bottom left).
#pragma once

#include "platform/desktop/desktop.h"

namespace platform {

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

}  // namespace platform
