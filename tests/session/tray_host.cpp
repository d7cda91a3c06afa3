/*
 * Plays a desktop panel's part on the session bus. A virtual object answers calls to the watcher
 * and collects the names of registering items in the host's items_, from which the host picks one
 * by process id. That item is then read through property calls and a recursive walk of its menu
 * layout. Registrations are handled as the event loop runs, so the waits and each outgoing method
 * call keep serving it. waitForItemOf() has to succeed before an item can be read or activated,
 * and menu() before an entry can be clicked.
 */
#include "tests/session/tray_host.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace velquin::testing {

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

QDBusMessage call(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(arguments);
  // Asynchronously, serving the loop meanwhile: the item may call us back.
  QDBusPendingCall pending = bus.asyncCall(message, 5000);
  // Longer than the call's own 5 s timeout, so a silent item normally ends as a D-Bus error reply
  // and this limit is only the backstop.
  QDeadlineTimer deadline(6000);
  while (!pending.isFinished() && !deadline.hasExpired()) TrayHost::serve(0.01);
  // A call still pending here gives a message of type InvalidMessage, which answered() tells apart
  // from an error reply.
  return pending.reply();
}

// Get wraps its result in a variant, which is taken off here. Compound values come back as a
// QDBusArgument that the caller must unpack; an error or an empty reply gives an invalid QVariant.
QVariant property(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& name) {
  QDBusMessage reply = call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                            {interface, name});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().front().value<QDBusVariant>().variant();
}

// Flattens one menu node and its descendants into entries, parents before children: a root with
// children 1 and 2, where 2 has child 3, gives 1, 2, 3. The argument is a read cursor, so id,
// properties and children must be taken in exactly this order.
void readLayout(const QDBusArgument& argument, std::vector<TrayMenuEntry>& entries, bool isRoot) {
  TrayMenuEntry entry;
  QVariantMap properties;
  argument.beginStructure();
  argument >> entry.id >> properties;
  entry.label = properties.value(QStringLiteral("label")).toString();
  // A menu may leave out properties that have their default value, so a missing "enabled" counts
  // as true.
  entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
  entry.separator = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
  // The shortcut is a list of chords, each a list of keys: [["Control", "comma"]] becomes
  // "Control+comma", and a second chord would follow after a space.
  if (properties.contains(QStringLiteral("shortcut"))) {
    const QDBusArgument shortcut = properties.value(QStringLiteral("shortcut")).value<QDBusArgument>();
    QStringList chords;
    shortcut.beginArray();
    while (!shortcut.atEnd()) {
      QStringList keys;
      shortcut >> keys;
      chords << keys.join(QLatin1Char('+'));
    }
    shortcut.endArray();
    entry.shortcut = chords.join(QLatin1Char(' '));
  }
  if (!isRoot) entries.push_back(entry);
  argument.beginArray();
  // Each child arrives wrapped in a variant and has to be unwrapped before its own structure can
  // be read.
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    readLayout(child.variant().value<QDBusArgument>(), entries, false);
  }
  argument.endArray();
  argument.endStructure();
}

}  // namespace

// The watcher's side: items register, and the host is always there.
class WatcherObject : public QDBusVirtualObject {
 public:
  explicit WatcherObject(TrayHost& host) : host_(host) {}

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierWatcher\">"
        "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
        "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/></method>"
        "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
        "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
        "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    if (member == QLatin1String("RegisterStatusNotifierItem")) {
      QString item = message.arguments().value(0).toString();
      // An item may register by object path; it is then known by its sender.
      if (item.startsWith(QLatin1Char('/'))) item = message.service();
      // An item that registers twice is kept once.
      if (!host_.items_.contains(item)) host_.items_ << item;
      return connection.send(message.createReply());
    }
    if (member == QLatin1String("RegisterStatusNotifierHost")) return connection.send(message.createReply());
    // The arguments are the interface and then the property name; only the name is looked at. The
    // QDBusVariant makes the reply's type a variant, as Get requires.
    if (member == QLatin1String("Get")) {
      return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value(message.arguments().value(1).toString())))));
    }
    if (member == QLatin1String("GetAll")) {
      QVariantMap all;
      for (const char* name : {"RegisteredStatusNotifierItems", "IsStatusNotifierHostRegistered", "ProtocolVersion"})
        all.insert(QString::fromLatin1(name), value(QString::fromLatin1(name)));
      return connection.send(message.createReply(all));
    }
    // Leaves the message unhandled, so QtDBus answers the caller with an error itself.
    return false;
  }

 private:
  QVariant value(const QString& name) const {
    if (name == QLatin1String("IsStatusNotifierHostRegistered")) return true;
    if (name == QLatin1String("ProtocolVersion")) return 0;
    if (name == QLatin1String("RegisteredStatusNotifierItems")) return host_.items_;
    return {};
  }
  // The host owns this object and deletes it in its destructor body, while items_ still exists.
  TrayHost& host_;
};

TrayHost::TrayHost()
    : bus_(QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                         QStringLiteral("tray-host"))) {
  if (!bus_.isConnected()) return;
  watcher_ = std::make_unique<WatcherObject>(*this);
  // The object comes before the name: a program watching for the service may call as soon as the
  // name appears. If the name can't be acquired, ready_ stays false.
  ready_ = bus_.registerVirtualObject(QString::fromLatin1(kWatcherPath), watcher_.get()) &&
           bus_.registerService(QString::fromLatin1(kWatcherService));
}

TrayHost::~TrayHost() {
  bus_.unregisterService(QString::fromLatin1(kWatcherService));
  bus_.unregisterObject(QString::fromLatin1(kWatcherPath));
  // Connections are looked up by name, so without this the next host would be given the old
  // connection instead of a new one. bus_ still holds a reference until it is destroyed.
  QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
  watcher_.reset();
}

// Processes events at least once, even for 0 seconds; 0.02 gives a deadline of 20 ms.
void TrayHost::serve(double seconds) {
  QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (!deadline.hasExpired());
}

bool TrayHost::waitForItemOf(qint64 pid, double seconds) {
  QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
  // Cleared first, so after a failed wait the readers return empty results instead of those of an
  // earlier item.
  item_.clear();
  while (!deadline.hasExpired()) {
    for (const QString& item : items_) {
      // The bus itself tells which process owns the name. Names are not removed from items_ when a
      // program ends, so an invalid answer just passes on to the next one.
      const auto owner = bus_.interface()->servicePid(item);
      if (owner.isValid() && static_cast<qint64>(owner.value()) == pid) {
        item_ = item;
        return true;
      }
    }
    // Kept outside the loop over items_, because registrations handled here append to that list.
    serve(0.02);
  }
  return false;
}

QString TrayHost::toolTipTitle() {
  if (item_.isEmpty()) return {};
  const QVariant toolTip = property(bus_, item_, QString::fromLatin1(kItemPath),
                                    QString::fromLatin1(kItemInterface), QStringLiteral("ToolTip"));
  const QDBusArgument argument = toolTip.value<QDBusArgument>();
  QString iconName, title, text;
  argument.beginStructure();
  argument >> iconName;
  // The tooltip's images are of no interest but must be read through, since the title comes after
  // them in the structure.
  argument.beginArray();
  while (!argument.atEnd()) {
    int width = 0, height = 0;
    QByteArray pixels;
    argument.beginStructure();
    argument >> width >> height >> pixels;
    argument.endStructure();
  }
  argument.endArray();
  argument >> title >> text;
  argument.endStructure();
  return title;
}

QString TrayHost::text(const QString& name) {
  if (item_.isEmpty()) return {};
  return property(bus_, item_, QString::fromLatin1(kItemPath), QString::fromLatin1(kItemInterface), name).toString();
}

std::vector<TrayHost::Pixmap> TrayHost::iconPixmaps() {
  std::vector<Pixmap> pixmaps;
  if (item_.isEmpty()) return pixmaps;
  const QVariant value = property(bus_, item_, QString::fromLatin1(kItemPath), QString::fromLatin1(kItemInterface),
                                  QStringLiteral("IconPixmap"));
  const QDBusArgument argument = value.value<QDBusArgument>();
  // A property that could not be read gives an argument of unknown type, which must not be
  // unpacked as an array.
  if (argument.currentType() != QDBusArgument::ArrayType) return pixmaps;
  argument.beginArray();
  while (!argument.atEnd()) {
    Pixmap pixmap;
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    pixmaps.push_back(std::move(pixmap));
  }
  argument.endArray();
  std::sort(pixmaps.begin(), pixmaps.end(), [](const Pixmap& a, const Pixmap& b) { return a.width < b.width; });
  return pixmaps;
}

std::vector<TrayMenuEntry> TrayHost::menu() {
  std::vector<TrayMenuEntry> entries;
  // Cleared at the start and set again only after a complete read, so a failed read also makes
  // clickMenuEntry() refuse.
  menuPath_.clear();
  if (item_.isEmpty()) return entries;
  const QVariant path = property(bus_, item_, QString::fromLatin1(kItemPath),
                                 QString::fromLatin1(kItemInterface), QStringLiteral("Menu"));
  const QString menuPath = path.value<QDBusObjectPath>().path();
  if (menuPath.isEmpty()) return entries;
  // Parent 0 is the root, depth -1 asks for the whole tree, and the empty list asks for every
  // property. The reply holds a revision number and then the layout, hence argument 1 below.
  QDBusMessage reply = call(bus_, item_, menuPath, QString::fromLatin1(kMenuInterface),
                            QStringLiteral("GetLayout"), {0, -1, QStringList()});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return entries;
  readLayout(reply.arguments().at(1).value<QDBusArgument>(), entries, true);
  menuPath_ = menuPath;
  return entries;
}

bool TrayHost::clickMenuEntry(int id) {
  // A panel sends the event to the menu it shows, where it read it.
  if (item_.isEmpty() || menuPath_.isEmpty()) return false;
  // The arguments are id, event, data and timestamp. The timestamp must be unsigned, as 0u is, to
  // match the method's signature.
  QDBusMessage reply = call(bus_, item_, menuPath_, QString::fromLatin1(kMenuInterface), QStringLiteral("Event"),
                            {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
  return answered(reply);
}

// Needs only an item found by waitForItemOf(), not a menu read before.
bool TrayHost::activate(int x, int y) {
  if (item_.isEmpty()) return false;
  QDBusMessage reply = call(bus_, item_, QString::fromLatin1(kItemPath), QString::fromLatin1(kItemInterface),
                            QStringLiteral("Activate"), {x, y});
  return answered(reply);
}

bool TrayHost::answered(const QDBusMessage& reply) {
  // Cleared on every outcome, so lastError_ always belongs to the latest call that was sent.
  lastError_.clear();
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  lastError_ = reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() + QStringLiteral(": ") + reply.errorMessage()
                                                          : QStringLiteral("no reply within 6 s");
  return false;
}

}  // namespace velquin::testing
