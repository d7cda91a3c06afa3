// A stand-in for logind on a private system bus, for the tests of wake and
// return to the session: owns org.freedesktop.login1, answers
// Manager.GetSessionByPID with one session, and on the test's call
// (org.velquin.Test.Emit with "sleep" | "wake" | "inactive" | "active")
// emits PrepareForSleep(true | false) or the session's PropertiesChanged
// with Active false | true, as logind does.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <cstdio>

namespace {

constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/test";

class Login1 : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == "GetSessionByPID") {
      connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
      return true;
    }
    if (message.interface() == "org.velquin.Test" && message.member() == "Emit" && !message.arguments().isEmpty()) {
      const QString what = message.arguments().first().toString();
      if (what == "sleep" || what == "wake") {
        auto signal = QDBusMessage::createSignal(kManagerPath, "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << (what == "sleep");
        connection.send(signal);
      } else if (what == "inactive" || what == "active") {
        auto signal = QDBusMessage::createSignal(kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << QString("org.freedesktop.login1.Session")
               << QVariantMap{{"Active", QVariant::fromValue(what == "active")}} << QStringList{};
        connection.send(signal);
      } else {
        connection.send(message.createErrorReply("org.velquin.Test.Unknown", "unknown: " + what));
        return true;
      }
      connection.send(message.createReply());
      return true;
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  auto bus = QDBusConnection::systemBus();
  Login1 login1;
  if (!bus.isConnected() || !bus.registerVirtualObject(kManagerPath, &login1, QDBusConnection::SubPath) ||
      !bus.registerService("org.freedesktop.login1")) {
    std::fprintf(stderr, "login1 stand-in: cannot serve on the system bus: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  return application.exec();
}
