/*
 * Turns two logind signals on the system bus into workspace notifications. The entry point
 * subscribes one watcher object to the manager's sleep signal, then asks logind which session this
 * process belongs to and subscribes to that session's property changes. The watcher's slots filter
 * what arrives, and what passes is queued on the main queue, so observers run from there and not
 * inside the D-Bus slot.
 */
#include "platform/session/workspace/session_notifications.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

#include "platform/dispatch/dispatch.h"

namespace platform::session {

namespace {

constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

class LogindWatcher : public QObject {
  Q_OBJECT

 public:
  explicit LogindWatcher(NotificationCenter& center) : center_(center) {}

 public Q_SLOTS:
  void prepareForSleep(bool starting) {
    if (!starting) post(NSWorkspaceDidWakeNotification);
  }
  void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface != kSession) return;
    // The map holds just the properties that changed, so a change of some other session property
    // has no Active entry and posts nothing.
    auto active = changed.find("Active");
    if (active != changed.end() && active->toBool()) post(NSWorkspaceSessionDidBecomeActiveNotification);
  }

 private:
  void post(const char* name) {
    // The closure takes the center's address and its own copy of the name, so the center must
    // outlive the queued task.
    NotificationCenter* center = &center_;
    std::string notification = name;
    MainQueue::main().async([center, notification] { center->postNotification(Notification{notification, {}}); });
  }

  NotificationCenter& center_;
};

}  // namespace

void watchSessionNotifications(NotificationCenter& center) {
  auto bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  auto* watcher = new LogindWatcher(center);  // lives as long as the process
  bus.connect(kLogin1, "/org/freedesktop/login1", kManager, "PrepareForSleep", watcher,
              SLOT(prepareForSleep(bool)));
  // The sleep subscription already stands here: if this lookup fails or exceeds its 1000 ms limit,
  // wake is still reported and only the session's return is not. The calling thread blocks
  // meanwhile.
  auto call = QDBusMessage::createMethodCall(kLogin1, "/org/freedesktop/login1", kManager, "GetSessionByPID");
  call << static_cast<quint32>(getpid());
  QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
  const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
  bus.connect(kLogin1, path, "org.freedesktop.DBus.Properties", "PropertiesChanged", watcher,
              SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

}  // namespace platform::session

#include "session_notifications.moc"
