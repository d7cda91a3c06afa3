// Stand-in for the App Sandbox's network denial: a seccomp filter, installed at
// process start, that makes outbound connections and serving (bind, listen,
// accept) fail with EPERM. Socket creation, files and everything else stay
// allowed.
#pragma once

#include "platform/foundation/error.h"

namespace platform {

Result<void> installNetworkSandbox();

}  // namespace platform
