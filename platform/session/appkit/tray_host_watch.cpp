#include "platform/session/appkit/tray_host_watch.h"

#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <cstdlib>
#include <string>

namespace platform::session {

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kXEmbedCheckMilliseconds = 2000;

xcb_connection_t* qtConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The tray selection of the screen DISPLAY names (_NET_SYSTEM_TRAY_S0 for ":0").
xcb_atom_t traySelection(xcb_connection_t* connection) {
  int screen = 0;
  char* host = nullptr;
  int display = 0;
  if (xcb_parse_display(std::getenv("DISPLAY"), &host, &display, &screen)) std::free(host);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

}  // namespace

TrayHostWatch& TrayHostWatch::shared() {
  // Lives as long as the QApplication, whose child it is.
  static TrayHostWatch* watch = new TrayHostWatch;
  return *watch;
}

TrayHostWatch::TrayHostWatch()
    : QObject(QCoreApplication::instance()),
      watcher_(QString::fromLatin1(kWatcherService), QDBusConnection::sessionBus(),
               QDBusServiceWatcher::WatchForOwnerChange) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { askStatusNotifierWatcher(); });
  // A host that comes or goes behind a watcher that stays.
  for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
    bus.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                QString::fromLatin1(kWatcherService), QString::fromLatin1(signal), this, SLOT(askStatusNotifierWatcher()));
  xembedCheck_.setInterval(kXEmbedCheckMilliseconds);
  connect(&xembedCheck_, &QTimer::timeout, this, [this] { checkXEmbedTray(); });
  xembedCheck_.start();
  askStatusNotifierWatcher();
  checkXEmbedTray();
}

std::optional<bool> TrayHostWatch::present() const {
  if (statusNotifierHost_.value_or(false) || xembedTray_.value_or(false)) return true;
  if (!statusNotifierHost_ || !xembedTray_) return std::nullopt;
  return false;
}

void TrayHostWatch::askStatusNotifierWatcher() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    statusNotifierHost_ = false;
    update();
    return;
  }
  QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService),
                                                    QString::fromLatin1(kWatcherPath),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get.setArguments({QString::fromLatin1(kWatcherService), QStringLiteral("IsStatusNotifierHostRegistered")});
  // Only the latest question counts: the watcher may have changed meanwhile.
  const unsigned generation = ++askGeneration_;
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(get, 5000), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    if (generation != askGeneration_) return;
    QDBusPendingReply<QDBusVariant> reply = *call;
    // No watcher, or one that cannot say: no host.
    statusNotifierHost_ = reply.isValid() && reply.value().variant().toBool();
    update();
  });
}

void TrayHostWatch::checkXEmbedTray() {
  xcb_connection_t* connection = qtConnection();
  bool owned = false;
  if (connection) {
    static const xcb_atom_t selection = traySelection(connection);
    if (selection != XCB_ATOM_NONE) {
      xcb_get_selection_owner_reply_t* reply =
          xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
      owned = reply && reply->owner != XCB_WINDOW_NONE;
      std::free(reply);
    }
  }
  if (xembedTray_ == owned) return;
  xembedTray_ = owned;
  update();
}

void TrayHostWatch::update() {
  const auto now = present();
  if (!now || now == reported_) return;
  reported_ = now;
  emit presenceChanged(*now);
}

}  // namespace platform::session
