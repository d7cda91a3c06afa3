// The window system of wlroots compositors (sway and its kind): the
// compositor announces every toplevel with its app_id, title and state
// through wlr-foreign-toplevel-management (version 3 at most), and the one
// whose state holds `activated` is in front. Between two activations the
// compositor may report a moment with no activated toplevel: that is one
// change of the front window, not two, so the change is announced only once
// a toplevel is activated. Activation is the protocol's own request on the
// compositor's seat.
#pragma once

#include <map>
#include <memory>

#include "platform/session/wayland/wayland_connection.h"
#include "platform/session/workspace/window_system.h"

struct wl_registry;
struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace platform::session {

class ForeignToplevels final : public WindowSystem {
 public:
  // Connects to the compositor WAYLAND_DISPLAY names (`display` when given)
  // and reads the toplevels there are; served by the run loop from then on
  // when `serve` is set (tests may dispatch with `roundtrip` instead).
  explicit ForeignToplevels(const char* display = nullptr, bool serve = true);
  ~ForeignToplevels() override;

  // The connection to the compositor opened and holds.
  bool connected() const { return connection_.isOpen(); }
  // The compositor offers the protocol and a seat to activate on.
  bool available() const;
  // Sends the requests made and reads everything the compositor sent in
  // answer; false once the connection broke.
  bool roundtrip();
  // Served by the run loop from now on (made with `serve` unset, to probe the
  // compositor before the run loop was there).
  void serveOnRunLoop() { connection_.serveOnRunLoop(); }

  // What the compositor said of a toplevel; empty when it has gone.
  std::string appIdOf(WindowId window) const;
  std::string titleOf(WindowId window) const;

  std::string name() const override;
  std::optional<WindowId> frontWindow() const override;
  std::vector<WindowId> windows() const override;
  std::optional<int> processOf(WindowId window) const override;
  ResolvedApplication applicationOf(WindowId window) const override;
  std::vector<std::string> programNamesOf(WindowId window) const override;
  bool activate(WindowId window) override;
  void setFrontChanged(std::function<void()> handler) override { frontChanged_ = std::move(handler); }
  std::optional<std::string> problem() const override;

  struct Toplevel;

 private:
  friend struct ForeignToplevelsListeners;
  void settle();

  WaylandConnection connection_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  bool finished_ = false;
  WindowId nextId_ = 1;
  std::map<zwlr_foreign_toplevel_handle_v1*, std::unique_ptr<Toplevel>> toplevels_;
  std::vector<WindowId> frontOrder_;  // least recently activated first
  std::optional<WindowId> announcedFront_;
  std::function<void()> frontChanged_;
};

}  // namespace platform::session
