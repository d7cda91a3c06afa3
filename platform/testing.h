// Resets every service of the stand-in to a fresh state, for tests and
// simulations: virtual clock at 0 with nothing pending, a fresh desktop from
// `description`, no observers, no activities, no cached defaults objects, no
// windows or status items.
#pragma once

#include <vector>

#include "platform/desktop/desktop.h"

namespace platform {

// Statuses the process would have exited with since the last reset.
std::vector<int>& exitStatusesForTesting();

void resetForTesting(const DesktopDescription& description = DesktopDescription::embeddedDefault());

}  // namespace platform
