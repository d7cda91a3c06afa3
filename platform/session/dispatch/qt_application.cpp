#include "platform/session/dispatch/qt_application.h"

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <cstdlib>

namespace platform::session {

namespace {

// QApplication keeps references to argc and argv for its whole life.
int applicationArgc = 0;
char** applicationArgv = nullptr;
QApplication* application = nullptr;
QtMessageHandler qtMessages = nullptr;

// Qt ends the process with status 1 and a line of its own once its X or
// Wayland connection breaks; the program says it in its words first.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QStringLiteral("The X11 connection broke"))) exitDisplayLost();
  if (message.startsWith(QStringLiteral("The Wayland connection broke"))) exitCompositorLost();
  if (qtMessages) qtMessages(type, context, message);
  else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

void exitDisplayLost() {
  const char* display = std::getenv("DISPLAY");
  std::fflush(stdout);
  std::fprintf(stderr,
               "velquin: The X display \"%s\" went away: the session Velquin ran in has ended, so it ends too.\n",
               display ? display : "");
  std::fflush(stderr);
  _exit(kDisplayLostStatus);
}

void exitCompositorLost() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  std::fflush(stdout);
  std::fprintf(stderr,
               "velquin: The Wayland compositor of \"%s\" went away: the session Velquin ran in has ended, so it "
               "ends too.\n",
               display ? display : "");
  std::fflush(stderr);
  _exit(kDisplayLostStatus);
}

QApplication& createQtApplication(int argc, char** argv) {
  if (application) return *application;
  applicationArgc = argc;
  applicationArgv = argv;
  qtMessages = qInstallMessageHandler(messageHandler);
  // Never destroyed: pending work and windows may outlive main()'s locals.
  application = new QApplication(applicationArgc, applicationArgv);
  // The program ends through Application::terminate, never because its last
  // window closed (closing the settings window only hides it).
  QApplication::setQuitOnLastWindowClosed(false);
  return *application;
}

QApplication* qtApplication() { return application; }

}  // namespace platform::session
