// Process start-up of the stand-in: what macOS does before main() runs.
// Installs the network sandbox, records the arguments and loads the simulated
// desktop. On macOS this has no counterpart and does nothing.
#pragma once

#include "platform/foundation/error.h"

namespace platform {

Result<void> bootstrap(int argc, char** argv);

}  // namespace platform
