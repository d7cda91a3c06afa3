// The process's one QApplication. The real session's run loop is Qt's event
// loop, so the application object exists before anything schedules work or
// opens a window; start-up makes it from the program's arguments.
#pragma once

class QApplication;

namespace platform::session {

// The exit status when the X server the program runs on goes away: the
// session it serves has ended (EX_UNAVAILABLE).
inline constexpr int kDisplayLostStatus = 69;

// Makes the QApplication (once; later calls return the same object). Needs a
// reachable display (X or Wayland): start-up checks that first, so that a
// missing one is an error the program reports instead of Qt's abort.
QApplication& createQtApplication(int argc, char** argv);
// The application made by createQtApplication, or nullptr before.
QApplication* qtApplication();

// Says on standard error that the X server went away and ends the process
// with kDisplayLostStatus, at once: nothing of the session can be reached any
// more, so nothing waits for it.
[[noreturn]] void exitDisplayLost();
// The same for the Wayland compositor.
[[noreturn]] void exitCompositorLost();

}  // namespace platform::session
