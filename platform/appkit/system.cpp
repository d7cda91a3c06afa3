// On the simulated desktop, this program's activation and the main screen are
// the desktop's; windows have no presence outside the retained tree.
#include "platform/appkit/system.h"

#include "platform/desktop/desktop.h"

namespace platform::system {

bool isSelfActive() { return Desktop::shared().isSelfActive(); }

void activateSelf() { Desktop::shared().activateSelf(); }

void deactivateSelf() { Desktop::shared().deactivateSelf(); }

std::optional<Rect> mainScreenVisibleFrame() { return Desktop::shared().mainScreenVisibleFrame(); }

void windowOrderedFront(Window&) {}

void windowLeftScreen(const Window&) {}

}  // namespace platform::system
