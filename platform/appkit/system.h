// Where AppKit meets the system around it: this program's activation, the
// main screen and windows coming on and off the screen. Each edition links
// its own: the simulated desktop's, or the real session's (X11 windows that
// the window manager really activates).
#pragma once

#include <optional>

#include "platform/appkit/geometry.h"

namespace platform {
class Window;
}

namespace platform::system {

bool isSelfActive();
void activateSelf();
// Withdraws an activation of this program still on its way; in front, gives
// the front to the application that was there before.
void deactivateSelf();
std::optional<Rect> mainScreenVisibleFrame();
// The window came on screen (front-most) or left it (ordered out, closed,
// miniaturized).
void windowOrderedFront(Window& window);
void windowLeftScreen(const Window& window);

}  // namespace platform::system
