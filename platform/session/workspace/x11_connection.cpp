/*
 * Talks to the X server and its window manager over one XCB connection shared by the process. The
 * constructor connects, interns the EWMH atoms and subscribes to property changes on the root
 * window; ewmhReady_ becomes true only once the atoms are there, and the queries that go through
 * ewmh_ give an empty answer without it. Those queries are synchronous: each sends a request and
 * waits for its reply. Changes come the other way, when the socket notifier wakes readEvents,
 * which drains the event queue and calls the registered handler.
 */
#include "platform/session/workspace/x11_connection.h"

#include <xcb/xcb_icccm.h>

#include <QSocketNotifier>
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
  root_ = ewmh_.screens[screenNumber]->root;

  // The server sends PropertyNotify for the root window only to clients that select this mask. XCB
  // buffers requests, so the flush is what gets the selection sent now.
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);

  notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
  QObject::connect(notifier_, &QSocketNotifier::activated, [this] { readEvents(); });
}

void X11Connection::readEvents() {
  if (xcb_connection_has_error(connection_)) {
    // The X server went away: its descriptor stays readable for ever.
    notifier_->setEnabled(false);
    return;
  }
  // The handler runs once after the queue is drained, however many changes were waiting: three
  // queued changes of the active window give one call, and the handler then reads the current
  // value itself.
  bool activeChanged = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    // The top bit marks an event sent by another client through SendEvent. Clearing it lets both
    // kinds compare equal: 0x9C becomes 0x1C, which is 28, PropertyNotify.
    if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
      auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (property->window == root_ && property->atom == ewmh_._NET_ACTIVE_WINDOW) activeChanged = true;
    }
    std::free(event);
  }
  if (activeChanged && activeWindowChanged_) activeWindowChanged_();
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

std::optional<xcb_window_t> X11Connection::activeWindow() {
  if (!ewmhReady_) return std::nullopt;
  xcb_window_t window = XCB_WINDOW_NONE;
  if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, 0), &window, nullptr))
    return std::nullopt;
  if (window == XCB_WINDOW_NONE) return std::nullopt;
  return window;
}

std::vector<xcb_window_t> X11Connection::clientWindowsStacking() {
  std::vector<xcb_window_t> windows;
  if (!ewmhReady_) return windows;
  xcb_ewmh_get_windows_reply_t list;
  // The second request is sent only when the first fails; an empty stacking list counts as success
  // and is returned as it is.
  if (xcb_ewmh_get_client_list_stacking_reply(&ewmh_, xcb_ewmh_get_client_list_stacking(&ewmh_, 0), &list,
                                              nullptr) ||
      xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, 0), &list, nullptr)) {
    windows.assign(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
  }
  return windows;
}

std::optional<int> X11Connection::windowPid(xcb_window_t window) {
  uint32_t pid = 0;
  if (!ewmhReady_ || !xcb_ewmh_get_wm_pid_reply(&ewmh_, xcb_ewmh_get_wm_pid(&ewmh_, window), &pid, nullptr))
    return std::nullopt;
  return static_cast<int>(pid);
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
  xcb_ewmh_request_change_active_window(&ewmh_, 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                        XCB_WINDOW_NONE);
  xcb_flush(connection_);
}

}  // namespace platform::session
