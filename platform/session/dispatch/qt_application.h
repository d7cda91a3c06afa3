// The process's one QApplication. The real session's run loop is Qt's event
// loop, so the application object exists before anything schedules work or
// opens a window; start-up makes it from the program's arguments.
#pragma once

class QApplication;

namespace platform::session {

// Makes the QApplication (once; later calls return the same object). Needs a
// reachable X display: start-up checks that first, so that a missing display
// is an error the program reports instead of Qt's abort.
QApplication& createQtApplication(int argc, char** argv);
// The application made by createQtApplication, or nullptr before.
QApplication* qtApplication();

}  // namespace platform::session
