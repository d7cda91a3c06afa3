// What the input-source service tells the user about itself, in the words of
// the system it runs on, and when the sources it offers change.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/error.h"

namespace platform {

// Follows "输入法未启用：<identifier>。": where the user enables an input
// source on this system.
std::string TISEnableSourceAdvice();
// Leads the status line's tooltip, before the current source's identifier:
// who reports that source.
std::string TISCurrentSourceLabel();

// The service is not there at all (its process is not running), in words a
// user can act on; nothing while it is, and always nothing where it is part
// of the system. Unlike TISServiceUnavailable, a standing state, not the
// last call's outcome.
std::optional<Error> TISServiceMissing();

// kTISNotifyEnabledKeyboardInputSourcesChanged on the distributed notification
// center: the enabled sources changed outside this program (the user's
// settings), or the service came or went. The observer runs on the main
// thread, never inside another platform call.
void TISAddEnabledSourcesObserver(std::function<void()> observer);

}  // namespace platform
