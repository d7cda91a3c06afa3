// Puts the AppKit stand-in back to a fresh process's state: no delegate, the
// regular activation policy, no windows or key window, no about panel shown,
// not launched or terminated, no status items, no open panel up.
#pragma once

namespace platform {

void resetAppKitForTesting();

}  // namespace platform
