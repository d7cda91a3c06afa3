// This program's connection to the Wayland compositor, apart from any
// toolkit's, so that the protocol objects bound on it are ours. It is served
// by the main queue's run loop: a socket notifier reads what the compositor
// sent, and before the loop waits, events that a round trip already queued
// are dispatched and requests are flushed to the compositor.
#pragma once

#include <functional>
#include <string>

struct wl_display;
class QSocketNotifier;

namespace platform::session {

class WaylandConnection {
 public:
  // Connects to the display WAYLAND_DISPLAY names (`name` when given).
  explicit WaylandConnection(const char* name = nullptr);
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  // Connected, and the compositor has not gone away.
  bool isOpen() const;
  wl_display* display() const { return display_; }
  // The display as WAYLAND_DISPLAY names it, for messages.
  const std::string& displayName() const { return name_; }

  // From now on, on the run loop of the thread's Qt event dispatcher.
  void serveOnRunLoop();
  // Sends what is queued and waits until the compositor has answered it
  // (and sent the events that follow from it). False once the connection broke.
  bool roundtrip();
  void flush();

  // Called after each batch of events was dispatched.
  void setDispatched(std::function<void()> handler) { dispatched_ = std::move(handler); }
  // Called once when the compositor went away.
  void setLost(std::function<void()> handler) { lost_ = std::move(handler); }

 private:
  void readEvents();
  void dispatchQueued();
  void checkError();

  wl_display* display_ = nullptr;
  std::string name_;
  bool lost_reported_ = false;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> dispatched_;
  std::function<void()> lost_;
};

}  // namespace platform::session
