#include "platform/session/dispatch/qt_application.h"

#include <QApplication>

namespace platform::session {

namespace {

// QApplication keeps references to argc and argv for its whole life.
int applicationArgc = 0;
char** applicationArgv = nullptr;
QApplication* application = nullptr;

}  // namespace

QApplication& createQtApplication(int argc, char** argv) {
  if (application) return *application;
  applicationArgc = argc;
  applicationArgv = argv;
  // Never destroyed: pending work and windows may outlive main()'s locals.
  application = new QApplication(applicationArgc, applicationArgv);
  // The program ends through Application::terminate, never because its last
  // window closed (closing the settings window only hides it).
  QApplication::setQuitOnLastWindowClosed(false);
  return *application;
}

QApplication* qtApplication() { return application; }

}  // namespace platform::session
