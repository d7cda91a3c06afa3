// Wake and return to the session: logind's PrepareForSleep(false) and the
// session's Active property becoming true, on the system bus, posted as
// NSWorkspaceDidWakeNotification and NSWorkspaceSessionDidBecomeActiveNotification.
// Without a system bus or logind nothing is posted.
#pragma once

#include "platform/workspace/notification_center.h"

namespace platform::session {

void watchSessionNotifications(NotificationCenter& center);

}  // namespace platform::session
