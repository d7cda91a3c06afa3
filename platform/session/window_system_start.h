// The window system of this run, found in two steps around Qt's start: the
// session is probed and the choice made before the QApplication exists (so
// Qt's platform plugin matches it), and the chosen window system is served by
// Qt's run loop once it does.
#pragma once

#include "platform/foundation/error.h"
#include "platform/session/workspace/window_system_choice.h"

namespace platform::session {

// Probes the session and chooses (window_system_choice.h); the reason as the
// error when nothing here can follow its front window. A Wayland choice
// makes Qt use its Wayland plugin unless QT_QPA_PLATFORM says otherwise.
Result<WindowSystemKind> chooseSessionWindowSystem();

// Makes the chosen window system the workspace's, on Qt's run loop; says
// which one on standard error when `announce` is set.
void startWindowSystem(WindowSystemKind kind, bool announce);

}  // namespace platform::session
