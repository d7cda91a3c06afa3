#include "platform/session/appkit/tray_host_watch.h"

#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QCoreApplication>
#include <cstdlib>
#include <string>

namespace platform::session {

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return found;
}

void selectStructureEvents(xcb_connection_t* connection, xcb_window_t window) {
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}

}  // namespace

TrayHostWatch& TrayHostWatch::shared() {
  // Lives as long as the QApplication, whose child it is.
  static TrayHostWatch* watch = new TrayHostWatch;
  return *watch;
}

TrayHostWatch::TrayHostWatch() : QObject(QCoreApplication::instance()) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Signals matched by any sender: a match tied to a service name makes Qt
  // ask for its owner with a blocking call, which libdbus aborts on when the
  // bus has just gone.
  bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
              QStringLiteral("NameOwnerChanged"), {QString::fromLatin1(kWatcherService)}, QStringLiteral("sss"), this,
              SLOT(askStatusNotifierWatcher()));
  // A host that comes or goes behind a watcher that stays.
  for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
    bus.connect(QString(), QString::fromLatin1(kWatcherPath), QString::fromLatin1(kWatcherService),
                QString::fromLatin1(signal), this, SLOT(askStatusNotifierWatcher()));
  connectToX();
  askStatusNotifierWatcher();
  checkXEmbedTray();
}

TrayHostWatch::~TrayHostWatch() {
  xEvents_.reset();
  if (x_) xcb_disconnect(x_);
}

void TrayHostWatch::connectToX() {
  int screenNumber = 0;
  x_ = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(x_)) {
    // No display for this watch: the X tray counts as absent.
    xcb_disconnect(x_);
    x_ = nullptr;
    return;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x_));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return;
  root_ = screens.data->root;
  selection_ = atom(x_, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
  manager_ = atom(x_, "MANAGER");
  selectStructureEvents(x_, root_);
  xcb_flush(x_);
  xEvents_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x_), QSocketNotifier::Read);
  connect(xEvents_.get(), &QSocketNotifier::activated, this, [this] { serveX(); });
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
  bool owned = false;
  if (x_ && selection_ != XCB_ATOM_NONE) {
    // The owner is watched for its end before it is read again: a manager
    // that left in between is then seen as gone, not missed.
    for (int attempt = 0; attempt < 3; ++attempt) {
      xcb_get_selection_owner_reply_t* reply =
          xcb_get_selection_owner_reply(x_, xcb_get_selection_owner(x_, selection_), nullptr);
      const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
      std::free(reply);
      if (owner == owner_) break;
      owner_ = owner;
      if (owner_ != XCB_WINDOW_NONE) selectStructureEvents(x_, owner_);
    }
    owned = owner_ != XCB_WINDOW_NONE;
    // Events read while waiting for the replies.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(x_)) std::free(event);
  }
  if (xembedTray_ == owned) return;
  xembedTray_ = owned;
  update();
}

void TrayHostWatch::serveX() {
  bool changed = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
    const auto type = event->response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (message->type == manager_ && message->data.data32[1] == selection_) changed = true;
    } else if (type == XCB_DESTROY_NOTIFY) {
      if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == owner_) changed = true;
    }
    std::free(event);
  }
  if (xcb_connection_has_error(x_)) {
    // The display went; the program ends with it (Qt's connection).
    xEvents_->setEnabled(false);
    return;
  }
  if (changed) checkXEmbedTray();
}

void TrayHostWatch::update() {
  const auto now = present();
  if (!now || now == reported_) return;
  reported_ = now;
  emit presenceChanged(*now);
}

}  // namespace platform::session
