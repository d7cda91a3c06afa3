/*
 * Lets one process own a name on the session bus and a later one reach it. claim() comes first;
 * where it returns false, reopenRunning() sends the owner a Reopen call, which the owner's
 * ReopenObject passes on to its main queue.
 */
#include "platform/session/appkit/running_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "platform/appkit/application.h"
#include "platform/dispatch/dispatch.h"

namespace platform::session::RunningInstance {

namespace {

constexpr const char* kService = "org.velquin.Velquin";
constexpr const char* kPath = "/org/velquin/Velquin";
constexpr const char* kInterface = "org.velquin.Application";

class ReopenObject : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override {
    return QStringLiteral("<interface name=\"org.velquin.Application\"><method name=\"Reopen\"/></interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage || message.member() != QLatin1String("Reopen")) return false;
    // On the main queue, like every other event the application handles.
    MainQueue::main().async([] { Application::sharedApplication().reopen(); });
    // The reply says that the request was queued, not that the reopening is done, so the caller
    // does not wait for it.
    return connection.send(message.createReply());
  }
};

}  // namespace

bool claim() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return true;  // no bus, no other instance to find
  // The object goes up before the name, so a caller that reacts to the name at once finds
  // something that answers Reopen.
  bus.registerVirtualObject(QString::fromLatin1(kPath), new ReopenObject);
  const auto reply = bus.interface()->registerService(QString::fromLatin1(kService),
                                                      QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
  return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool reopenRunning() {
  QDBusMessage reply = QDBusConnection::sessionBus().call(
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), QStringLiteral("Reopen")),
      QDBus::Block, 3000);
  // A missing bus or no answer within 3000 ms comes back as an error message, which gives false.
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace platform::session::RunningInstance
