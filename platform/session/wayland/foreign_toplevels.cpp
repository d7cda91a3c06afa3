/*
 * Keeps a table of the compositor's toplevels, filled by Wayland listener callbacks, and answers
 * questions about windows from it. The registry callback binds the manager and a seat, the
 * manager's callback adds a toplevel, and the toplevel's own events collect in `pending` until
 * `done` applies them. After a batch is dispatched the connection calls settle, which compares the
 * front window with the last one announced. The `const` queries read the settled values, and two
 * of them cache what is costly to find. Callbacks run only while the connection dispatches, so
 * nothing changes between dispatches.
 */
#include "platform/session/wayland/foreign_toplevels.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "platform/session/wayland/app_id_entries.h"
#include "platform/session/wayland/sway_ipc.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace platform::session {

namespace {
// The newest version whose events this client knows (version 3 adds
// `parent`); a newer compositor speaks version 3 to it.
constexpr uint32_t kManagerVersion = 3;
}  // namespace

// A toplevel as the last `done` left it; the events before a `done` are
// pending until it comes, so a change is seen whole.
struct ForeignToplevels::Toplevel {
  WindowId id = 0;
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  std::string appId, title;
  bool activated = false;
  // An unset member means that no such event came since the last `done`, so the settled value
  // stays; a plain bool could not tell "not mentioned" from "no longer activated".
  struct {
    std::optional<std::string> appId, title;
    std::optional<bool> activated;
  } pending;
  // Found once: a toplevel's client stays the same. Not found, it is looked
  // for again only once its title or its being in front changed (the front
  // window is polled).
  mutable std::optional<int> pid;
  mutable std::optional<std::pair<std::string, bool>> pidSoughtFor;
  // Resolved once per app_id: a desktop-entry lookup reads every entry.
  mutable std::optional<std::pair<std::string, ResolvedApplication>> resolved;
};

struct ForeignToplevelsListeners {
  // `data` is the ForeignToplevels given to add_listener. Null for a handle that is not in the
  // table, so callers test the result before they use it.
  static ForeignToplevels::Toplevel* toplevelOf(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<ForeignToplevels*>(data);
    auto found = self->toplevels_.find(handle);
    return found == self->toplevels_.end() ? nullptr : found->second.get();
  }

  static void title(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
    if (auto* t = toplevelOf(data, handle)) t->pending.title = title ? title : "";
  }
  static void appId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
    if (auto* t = toplevelOf(data, handle)) t->pending.appId = appId ? appId : "";
  }
  static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  // The event carries the whole set of states, so an array without `activated` means the toplevel
  // is not in front. `size` counts bytes: 8 bytes are two entries.
  static void state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
    auto* t = toplevelOf(data, handle);
    if (!t) return;
    bool activated = false;
    const auto* entries = static_cast<const uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
      if (entries[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) activated = true;
    t->pending.activated = activated;
  }
  static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<ForeignToplevels*>(data);
    auto* t = toplevelOf(data, handle);
    if (!t) return;
    if (t->pending.title) t->title = *t->pending.title;
    if (t->pending.appId) t->appId = *t->pending.appId;
    if (t->pending.activated) {
      // Only the step from not activated to activated moves the window to the back of the order:
      // with [1, 2, 3], activating 1 gives [2, 3, 1]. A repeated `activated` leaves the order
      // alone.
      if (*t->pending.activated && !t->activated) {
        std::erase(self->frontOrder_, t->id);
        self->frontOrder_.push_back(t->id);
      }
      t->activated = *t->pending.activated;
    }
    t->pending = {};
  }
  static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<ForeignToplevels*>(data);
    // The id is read before the erase below, which frees the toplevel that holds it.
    if (auto* t = toplevelOf(data, handle)) std::erase(self->frontOrder_, t->id);
    self->toplevels_.erase(handle);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
  }
  static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

  // Filled by position, in the order the protocol declares its events. The empty handlers have to
  // stay: libwayland aborts when an event arrives whose listener entry is null.
  static constexpr zwlr_foreign_toplevel_handle_v1_listener handle{
      title, appId, outputEnter, outputLeave, state, done, closed, parent};

  static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<ForeignToplevels*>(data);
    auto t = std::make_unique<ForeignToplevels::Toplevel>();
    t->id = self->nextId_++;
    t->handle = handle;
    self->frontOrder_.insert(self->frontOrder_.begin(), t->id);  // never in front yet
    self->toplevels_.emplace(handle, std::move(t));
    // The qualified name is needed because the parameter `handle` hides the listener of the same
    // name.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &ForeignToplevelsListeners::handle, data);
  }
  // With `manager_` null, available() turns false, problem() has something to report and the
  // destructor does not destroy the manager again. Toplevels already in the table stay there.
  static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* self = static_cast<ForeignToplevels*>(data);
    self->finished_ = true;
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    self->manager_ = nullptr;
  }
  static constexpr zwlr_foreign_toplevel_manager_v1_listener manager{toplevel, finished};

  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* self = static_cast<ForeignToplevels*>(data);
    // The first manager and the first seat are taken and later ones passed over. The bound version
    // is the smaller of both sides': an offer of 2 gives 2, an offer of 5 gives 3, since binding
    // above the offer is a protocol error.
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !self->manager_) {
      self->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
          registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, kManagerVersion)));
      zwlr_foreign_toplevel_manager_v1_add_listener(self->manager_, &ForeignToplevelsListeners::manager, data);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
      // Only passed to `activate`: none of its events matter here.
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
  }
  static void globalRemove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener registry{global, globalRemove};
};

// The handler is set before the first round trip, so the window in front at the start is already
// recorded as announced when setFrontChanged is called later; frontChanged_ first fires for a
// different window. When the connection did not open, the pointers stay null, which the destructor
// and available() allow for.
ForeignToplevels::ForeignToplevels(const char* display, bool serve) : connection_(display) {
  if (!connection_.isOpen()) return;
  connection_.setDispatched([this] { settle(); });
  registry_ = wl_display_get_registry(connection_.display());
  wl_registry_add_listener(registry_, &ForeignToplevelsListeners::registry, this);
  // The globals, then the toplevels the manager announces once bound.
  connection_.roundtrip();
  // The manager is bound while the first round trip is dispatched, so its toplevels can only come
  // with the answer to a second one.
  if (manager_) connection_.roundtrip();
  if (serve) connection_.serveOnRunLoop();
}

// The proxies go here, in the body, because they must be destroyed before the display is
// disconnected, which the destructor of `connection_` does afterwards.
ForeignToplevels::~ForeignToplevels() {
  for (auto& [handle, toplevel] : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(handle);
  toplevels_.clear();
  if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
}

bool ForeignToplevels::available() const { return connection_.isOpen() && manager_ && seat_; }

bool ForeignToplevels::roundtrip() { return connection_.roundtrip(); }

void ForeignToplevels::settle() {
  auto front = frontWindow();
  if (!front || front == announcedFront_) return;
  // Recorded before the handler runs, so a handler that dispatches again, by a round trip for
  // instance, does not get the same window announced twice.
  announcedFront_ = front;
  if (frontChanged_) frontChanged_();
}

std::string ForeignToplevels::appIdOf(WindowId window) const {
  for (const auto& [handle, t] : toplevels_)
    if (t->id == window) return t->appId;
  return {};
}

std::vector<std::string> ForeignToplevels::programNamesOf(WindowId window) const {
  auto appId = appIdOf(window);
  if (appId.empty()) return {};
  return {std::move(appId)};
}

std::string ForeignToplevels::titleOf(WindowId window) const {
  for (const auto& [handle, t] : toplevels_)
    if (t->id == window) return t->title;
  return {};
}

std::string ForeignToplevels::name() const {
  return "Wayland（wlr-foreign-toplevel-management，显示 \"" + connection_.displayName() + "\"）";
}

std::optional<WindowId> ForeignToplevels::frontWindow() const {
  // Should a compositor mark more than one, the one activated last is in front.
  for (auto id = frontOrder_.rbegin(); id != frontOrder_.rend(); ++id)
    for (const auto& [handle, t] : toplevels_)
      if (t->id == *id) {
        if (t->activated) return t->id;
        // This id was found but is not activated, so the next older one is tried: with the order
        // [3, 1, 2] and only 1 activated, 2 is passed over and 1 returned.
        break;
      }
  return std::nullopt;
}

std::vector<WindowId> ForeignToplevels::windows() const { return frontOrder_; }

std::optional<int> ForeignToplevels::processOf(WindowId window) const {
  // The protocol does not name the client's process; sway does, where it runs.
  for (const auto& [handle, t] : toplevels_) {
    if (t->id != window) continue;
    // The first call always asks, because an empty `pidSoughtFor` differs from every pair. The
    // pair is stored before the answer is known, so a failed query is not repeated, with its
    // possible wait, until the title or the activation changes.
    if (!t->pid && t->pidSoughtFor != std::pair{t->title, t->activated}) {
      t->pidSoughtFor = std::pair{t->title, t->activated};
      if (auto views = swayViews()) t->pid = swayProcessOf(*views, t->appId, t->title, t->activated);
    }
    return t->pid;
  }
  return std::nullopt;
}

ResolvedApplication ForeignToplevels::applicationOf(WindowId window) const {
  for (const auto& [handle, t] : toplevels_) {
    if (t->id != window) continue;
    // An app_id may change during a toplevel's life, so the cached result is kept with the app_id
    // it was found for and replaced once they differ.
    if (!t->resolved || t->resolved->first != t->appId) t->resolved.emplace(t->appId, resolveAppId(t->appId));
    return t->resolved->second;
  }
  return {};
}

// True means that the request was handed to the connection, not that the window is in front: that
// shows only when the compositor sends the new state. The flush sends it now instead of at the run
// loop's next wait.
bool ForeignToplevels::activate(WindowId window) {
  if (!available()) return false;
  for (const auto& [handle, t] : toplevels_) {
    if (t->id != window) continue;
    zwlr_foreign_toplevel_handle_v1_activate(handle, seat_);
    connection_.flush();
    return true;
  }
  return false;
}

std::optional<std::string> ForeignToplevels::problem() const {
  if (!connection_.isOpen())
    return "无法连接 Wayland 合成器（显示 \"" + connection_.displayName() +
           "\"），或连接已断开。在此之前 Velquin 不切换输入法。";
  if (!manager_)
    return "Wayland 合成器（显示 \"" + connection_.displayName() +
           "\"）不提供 wlr-foreign-toplevel-management 协议，无法告知前台窗口。在此之前 Velquin 不切换输入法。";
  return std::nullopt;
}

}  // namespace platform::session
