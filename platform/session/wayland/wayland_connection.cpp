#include "platform/session/wayland/wayland_connection.h"

#include <wayland-client.h>

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <cstdlib>

namespace platform::session {

WaylandConnection::WaylandConnection(const char* name) {
  if (!name) name = std::getenv("WAYLAND_DISPLAY");
  name_ = name && *name ? name : "wayland-0";
  display_ = wl_display_connect(name_.c_str());
}

WaylandConnection::~WaylandConnection() {
  delete notifier_;
  if (display_) wl_display_disconnect(display_);
}

bool WaylandConnection::isOpen() const { return display_ && wl_display_get_error(display_) == 0; }

void WaylandConnection::serveOnRunLoop() {
  if (!isOpen() || notifier_) return;
  notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read);
  QObject::connect(notifier_, &QSocketNotifier::activated, [this] { readEvents(); });
  // A round trip reads the events before its answer into libwayland's queue:
  // the socket then looks idle, and the notifier would not fire for them.
  // Requests made since the last wait leave here too, in one write.
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, notifier_, [this] {
      dispatchQueued();
      flush();
    });
}

bool WaylandConnection::roundtrip() {
  if (!isOpen()) return false;
  const bool answered = wl_display_roundtrip(display_) >= 0;
  checkError();
  if (answered && dispatched_) dispatched_();
  return answered;
}

void WaylandConnection::flush() {
  if (!isOpen()) return;
  // A full socket (EAGAIN) keeps the rest for the next flush.
  wl_display_flush(display_);
  checkError();
}

void WaylandConnection::readEvents() {
  if (!isOpen()) return checkError();
  // The reading protocol of libwayland: what is queued first, then one read
  // of the socket; the notifier says it has data, so the read does not wait.
  while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
  wl_display_read_events(display_);
  wl_display_dispatch_pending(display_);
  checkError();
  if (isOpen() && dispatched_) dispatched_();
}

void WaylandConnection::dispatchQueued() {
  if (!isOpen()) return;
  if (wl_display_dispatch_pending(display_) > 0 && dispatched_) dispatched_();
  checkError();
}

void WaylandConnection::checkError() {
  if (!display_ || wl_display_get_error(display_) == 0 || lost_reported_) return;
  lost_reported_ = true;
  if (notifier_) notifier_->setEnabled(false);
  if (lost_) lost_();
}

}  // namespace platform::session
