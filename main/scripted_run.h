// What both scripted runs share.
#pragma once

#include <optional>
#include <string>

#include "platform/workspace/workspace.h"

namespace velquin {

// The first running application with `bundleID`, if any.
std::optional<platform::RunningApplication> firstRunning(const std::string& bundleID);

}  // namespace velquin
