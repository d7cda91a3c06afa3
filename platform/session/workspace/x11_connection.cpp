#include "platform/session/workspace/x11_connection.h"

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

#include "platform/dispatch/dispatch.h"
#include "platform/session/dispatch/qt_application.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace platform::session {

X11Connection& X11Connection::shared() {
  static X11Connection* connection = new X11Connection();  // lives as long as the process
  return *connection;
}

X11Connection::X11Connection() {
  int screenNumber = 0;
  connection_ = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection_)) return;
  xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
  if (!cookies || !xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr)) return;
  ewmhReady_ = true;
  defaultScreen_ = screenNumber;
  for (int screen = 0; screen < ewmh_.nb_screens; ++screen) roots_.push_back(ewmh_.screens[screen]->root);

  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  for (xcb_window_t root : roots_) xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
  lookForWindowManager();
  xcb_flush(connection_);

  notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
  QObject::connect(notifier_, &QSocketNotifier::activated, [this] { readEvents(); });
  // A request that waits for its reply makes xcb read the events before it
  // into its own queue: the socket then looks idle, and the notifier would
  // not fire until the next event arrives.
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { readQueuedEvents(); });
}

void X11Connection::readEvents() {
  if (xcb_connection_has_error(connection_)) serverWentAway();
  bool activeChanged = false, managerChanged = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) handle(event, activeChanged, managerChanged);
  if (xcb_connection_has_error(connection_)) serverWentAway();
  dispatch(activeChanged, managerChanged);
}

void X11Connection::readQueuedEvents() {
  // Only what xcb already holds: no read on the socket, which the notifier
  // watches. The handlers wait for replies themselves, so their events are
  // read too before the loop waits.
  while (xcb_generic_event_t* first = xcb_poll_for_queued_event(connection_)) {
    bool activeChanged = false, managerChanged = false;
    handle(first, activeChanged, managerChanged);
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_))
      handle(event, activeChanged, managerChanged);
    dispatch(activeChanged, managerChanged);
  }
}

void X11Connection::handle(xcb_generic_event_t* event, bool& activeChanged, bool& managerChanged) {
  const auto type = event->response_type & ~0x80;
  if (type == XCB_BUTTON_PRESS && picked_) {
    // The first button picks the window under the pointer; any other gives up.
    auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
    std::optional<xcb_window_t> window;
    if (press->detail == 1 && press->child != XCB_WINDOW_NONE) window = clientWindowWithin(press->child);
    xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    auto picked = std::move(picked_);
    picked_ = nullptr;
    MainQueue::main().async([picked = std::move(picked), window] { picked(window); });
  }
  if (type == XCB_DESTROY_NOTIFY && managerCheckWindow_ != XCB_WINDOW_NONE &&
      reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == managerCheckWindow_)
    managerChanged = true;
  if (type == XCB_PROPERTY_NOTIFY) {
    auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
    if (isRoot(property->window)) {
      if (property->atom == ewmh_._NET_ACTIVE_WINDOW) activeChanged = true;
      if (property->atom == ewmh_._NET_SUPPORTING_WM_CHECK || property->atom == ewmh_._NET_SUPPORTED)
        managerChanged = true;
    }
  }
  std::free(event);
}

void X11Connection::dispatch(bool activeChanged, bool managerChanged) {
  if (managerChanged) {
    lookForWindowManager();
    // An X server that ends closes its clients one by one: the window
    // manager's windows going first look like the window manager ending.
    // The server answers no request then, so the look's round trip finds
    // the connection closed, and that is what the user is told.
    if (xcb_connection_has_error(connection_)) serverWentAway();
    xcb_flush(connection_);
    if (windowManagerChanged_) windowManagerChanged_();
  }
  if ((activeChanged || managerChanged) && activeWindowChanged_) activeWindowChanged_();
}

void X11Connection::serverWentAway() {
  // Its descriptor stays readable for ever, and nothing of the session can
  // be followed or switched any more.
  notifier_->setEnabled(false);
  exitDisplayLost();
}

bool X11Connection::isRoot(xcb_window_t window) const {
  return std::find(roots_.begin(), roots_.end(), window) != roots_.end();
}

xcb_atom_t X11Connection::atom(const char* name) {
  static std::map<std::string, xcb_atom_t> atoms;
  if (auto found = atoms.find(name); found != atoms.end()) return found->second;
  // The 0 asks the server to create an atom it does not know yet, so a name that no client has
  // used still gets a value.
  auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
  xcb_atom_t value = XCB_ATOM_NONE;
  if (auto* reply = xcb_intern_atom_reply(connection_, cookie, nullptr)) {
    value = reply->atom;
    std::free(reply);
  }
  atoms.emplace(name, value);
  return value;
}

std::optional<xcb_window_t> X11Connection::activeWindowOn(int screen) {
  xcb_window_t window = XCB_WINDOW_NONE;
  if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen), &window, nullptr))
    return std::nullopt;
  if (window == XCB_WINDOW_NONE) return std::nullopt;
  return window;
}

int X11Connection::screenOf(xcb_window_t window) {
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &std::free);
  if (!geometry) return -1;
  auto found = std::find(roots_.begin(), roots_.end(), geometry->root);
  return found == roots_.end() ? -1 : static_cast<int>(found - roots_.begin());
}

std::optional<xcb_window_t> X11Connection::activeWindow() {
  if (!ewmhReady_) return std::nullopt;
  if (roots_.size() == 1) return activeWindowOn(0);
  // Each screen's window manager names its own active window, and may keep
  // naming it after the focus went to another screen: the screen that holds
  // the keyboard focus is the one in front.
  std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
      xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr), &std::free);
  int screen = -1;
  if (focus && focus->focus != XCB_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT)
    screen = screenOf(focus->focus);
  if (screen >= 0) return activeWindowOn(screen);
  // No focus to go by: the display's own screen first, then any other.
  if (auto window = activeWindowOn(defaultScreen_)) return window;
  for (int other = 0; other < static_cast<int>(roots_.size()); ++other)
    if (other != defaultScreen_)
      if (auto window = activeWindowOn(other)) return window;
  return std::nullopt;
}

std::vector<xcb_window_t> X11Connection::clientWindowsStacking() {
  std::vector<xcb_window_t> windows;
  if (!ewmhReady_) return windows;
  for (int screen = 0; screen < static_cast<int>(roots_.size()); ++screen) {
    xcb_ewmh_get_windows_reply_t list;
    if (xcb_ewmh_get_client_list_stacking_reply(&ewmh_, xcb_ewmh_get_client_list_stacking(&ewmh_, screen), &list,
                                                nullptr) ||
        xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, screen), &list, nullptr)) {
      windows.insert(windows.end(), list.windows, list.windows + list.windows_len);
      xcb_ewmh_get_windows_reply_wipe(&list);
    }
  }
  return windows;
}

std::optional<int> X11Connection::windowPid(xcb_window_t window) {
  uint32_t pid = 0;
  if (!ewmhReady_) return std::nullopt;
  if (xcb_ewmh_get_wm_pid_reply(&ewmh_, xcb_ewmh_get_wm_pid(&ewmh_, window), &pid, nullptr))
    return static_cast<int>(pid);
  return clientPid(window);
}

std::optional<int> X11Connection::clientPid(xcb_window_t window) {
  // The X server knows the process of a local client (X-Resource 1.2): the
  // window's creator, whatever the window says about itself.
  if (!resourceExtension_) {
    const auto* extension = xcb_get_extension_data(connection_, &xcb_res_id);
    resourceExtension_ = extension && extension->present ? 1 : -1;
  }
  if (resourceExtension_ < 0) return std::nullopt;
  xcb_res_client_id_spec_t asked{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  std::unique_ptr<xcb_res_query_client_ids_reply_t, decltype(&std::free)> reply(
      xcb_res_query_client_ids_reply(connection_, xcb_res_query_client_ids(connection_, 1, &asked), nullptr),
      &std::free);
  if (!reply) return std::nullopt;
  for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem; xcb_res_client_id_value_next(&ids)) {
    // Each answer names what it identifies, then holds the value.
    const auto& [asking, length] = *ids.data;
    if (!(asking.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
    if (xcb_res_client_id_value_value_length(ids.data) < 1) continue;
    const uint32_t pid = *xcb_res_client_id_value_value(ids.data);
    if (pid > 0) return static_cast<int>(pid);
  }
  return std::nullopt;
}

bool X11Connection::pickWindow(std::function<void(std::optional<xcb_window_t>)> picked) {
  if (!ewmhReady_ || roots_.empty()) return false;
  cancelPick();
  // The cross-hair of the cursor font, as xprop and xwininfo show it.
  if (pickCursor_ == XCB_NONE) {
    const xcb_font_t font = xcb_generate_id(connection_);
    xcb_open_font(connection_, font, 6, "cursor");
    pickCursor_ = xcb_generate_id(connection_);
    constexpr uint16_t kCrosshair = 34;
    xcb_create_glyph_cursor(connection_, pickCursor_, font, font, kCrosshair, kCrosshair + 1, 0, 0, 0, 0xffff, 0xffff,
                            0xffff);
    xcb_close_font(connection_, font);
  }
  const xcb_window_t root = roots_[defaultScreen_];
  std::unique_ptr<xcb_grab_pointer_reply_t, decltype(&std::free)> grab(
      xcb_grab_pointer_reply(connection_,
                             xcb_grab_pointer(connection_, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC, root, pickCursor_, XCB_CURRENT_TIME),
                             nullptr),
      &std::free);
  if (!grab || grab->status != XCB_GRAB_STATUS_SUCCESS) return false;
  picked_ = std::move(picked);
  return true;
}

void X11Connection::cancelPick() {
  if (!picked_) return;
  xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
  xcb_flush(connection_);
  auto picked = std::move(picked_);
  picked_ = nullptr;
  picked(std::nullopt);
}

std::optional<xcb_window_t> X11Connection::clientWindowWithin(xcb_window_t frame) {
  // The window manager's frame holds the client: the first window below it,
  // breadth first, with WM_STATE (ICCCM's mark of a managed client).
  const xcb_atom_t wmState = atom("WM_STATE");
  std::vector<xcb_window_t> level{frame};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<xcb_window_t> next;
    for (xcb_window_t window : level) {
      std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> state(
          xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, wmState, wmState, 0, 0),
                                 nullptr),
          &std::free);
      if (state && state->type == wmState) return window;
      std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
          xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr), &std::free);
      if (!tree) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
    }
    level = std::move(next);
  }
  return std::nullopt;
}

std::optional<std::string> X11Connection::textProperty(xcb_window_t window, const char* atomName) {
  xcb_atom_t property = atom(atomName);
  if (property == XCB_ATOM_NONE) return std::nullopt;
  // The length is counted in 32-bit units, so at most 4096 * 4 = 16384 bytes of the value are
  // read.
  auto cookie = xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
  // An absent property arrives as a valid reply of type none, not as an error. Format 8 means
  // bytes; 16-bit and 32-bit values are not text and are turned down.
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
  const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
  std::string text(value, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::optional<std::pair<std::string, std::string>> X11Connection::windowClass(xcb_window_t window) {
  xcb_icccm_get_wm_class_reply_t reply;
  if (!xcb_icccm_get_wm_class_reply(connection_, xcb_icccm_get_wm_class(connection_, window), &reply, nullptr))
    return std::nullopt;
  // The names point into the reply, so they are copied before the wipe releases it.
  std::pair<std::string, std::string> result{reply.instance_name ? reply.instance_name : "",
                                             reply.class_name ? reply.class_name : ""};
  xcb_icccm_get_wm_class_reply_wipe(&reply);
  return result;
}

void X11Connection::requestActivation(xcb_window_t window) {
  if (!ewmhReady_) return;
  const int screen = roots_.size() == 1 ? 0 : screenOf(window);
  xcb_ewmh_request_change_active_window(&ewmh_, screen < 0 ? defaultScreen_ : screen, window,
                                        XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_WINDOW_NONE);
  xcb_flush(connection_);
}

void X11Connection::lookForWindowManager() {
  windowManager_ = false;
  managerCheckWindow_ = XCB_WINDOW_NONE;
  const int screen = defaultScreen_;
  xcb_window_t check = XCB_WINDOW_NONE, named = XCB_WINDOW_NONE;
  if (!xcb_ewmh_get_supporting_wm_check_reply(&ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, roots_[screen]),
                                              &check, nullptr))
    return;
  // A window manager that ended leaves the root's property behind: its
  // check window went with it. Its destruction says when that happens.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, check, XCB_CW_EVENT_MASK, &mask);
  if (!xcb_ewmh_get_supporting_wm_check_reply(&ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, check), &named,
                                              nullptr) ||
      named != check)
    return;
  managerCheckWindow_ = check;
  xcb_ewmh_get_atoms_reply_t supported;
  if (!xcb_ewmh_get_supported_reply(&ewmh_, xcb_ewmh_get_supported(&ewmh_, screen), &supported, nullptr)) return;
  windowManager_ = std::find(supported.atoms, supported.atoms + supported.atoms_len, ewmh_._NET_ACTIVE_WINDOW) !=
                   supported.atoms + supported.atoms_len;
  xcb_ewmh_get_atoms_reply_wipe(&supported);
}

std::string X11Connection::displayName() const {
  const char* display = std::getenv("DISPLAY");
  return display ? display : "";
}

}  // namespace platform::session
