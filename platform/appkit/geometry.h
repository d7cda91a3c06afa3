// Rectangles and sizes (points, origin bottom left), as NSRect and NSSize.
#pragma once

namespace platform {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

}  // namespace platform
