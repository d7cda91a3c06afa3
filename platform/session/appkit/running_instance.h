// One running program per session, as the platform keeps one running
// application: the program owns the name org.velquin.Velquin on the session
// bus. Opening the program again (a plain start from the desktop's menu or an
// autostart entry, no arguments) while it runs hands over to the running one,
// which is told to reopen (the settings window comes to the front), and ends.
// Only a plain start claims the name.
#pragma once

namespace platform::session::RunningInstance {

// Takes the name; false when another process holds it. Serves Reopen from
// then on.
bool claim();
// Asks the process holding the name to reopen; true when it answered.
bool reopenRunning();

}  // namespace platform::session::RunningInstance
