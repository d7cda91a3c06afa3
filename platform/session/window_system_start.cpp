/*
 * Probes the session, has chooseWindowSystem decide from what was found, and later creates the
 * chosen window system and installs it. chooseSessionWindowSystem belongs before Qt's application
 * object, since it may set the Qt platform; startWindowSystem comes after it, as serving a Wayland
 * connection needs Qt's event dispatcher. Between the two, probedToplevels holds the Wayland
 * connection opened for the probe.
 */
#include "platform/session/window_system_start.h"

#include <systemd/sd-bus.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/session/kwin/kwin_script_windows.h"
#include "platform/session/tis/selection_reach.h"
#include "platform/session/wayland/foreign_toplevels.h"
#include "platform/session/workspace/x11_window_system.h"

namespace platform::session {

namespace {

// Makes an unset variable and an empty one look the same to the choice.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// xcb_connect returns a connection object even on failure, so the error is asked for separately
// and the object released in both cases. A null `display` means the one DISPLAY names.
bool xDisplayOpens(const char* display) {
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool opened = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return opened;
}

// Asked on a bus connection of its own: Qt's does not exist yet.
bool kwinOnSessionBus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // An int, not a bool: sd-bus writes a "b" value as an int. It stays 0 when the call fails, so a
  // failed question counts as no KWin.
  int owned = 0;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", &error, &reply, "s", "org.kde.KWin") >= 0)
    sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return owned != 0;
}

// The probe's connection, kept for the run when it is the one chosen.
std::unique_ptr<ForeignToplevels>& probedToplevels() {
  static std::unique_ptr<ForeignToplevels> toplevels;
  return toplevels;
}

}  // namespace

Result<WindowSystemKind> chooseSessionWindowSystem() {
  SessionOffers offers;
  offers.waylandDisplay = environment("WAYLAND_DISPLAY");
  offers.sessionType = environment("XDG_SESSION_TYPE");
  offers.currentDesktop = environment("XDG_CURRENT_DESKTOP");
  offers.xDisplay = environment("DISPLAY");
  if (isWaylandSession(offers)) {
    if (!offers.waylandDisplay.empty()) {
      // Not served yet, because there is no run loop at this point; the constructor's round trips
      // are enough to fill in the two answers below.
      probedToplevels() = std::make_unique<ForeignToplevels>(nullptr, false);
      offers.compositorAnswers = probedToplevels()->connected();
      offers.foreignToplevel = probedToplevels()->available();
    }
    offers.kwin = kwinOnSessionBus();
  } else {
    offers.xDisplayOpens = xDisplayOpens(offers.xDisplay.empty() ? nullptr : offers.xDisplay.c_str());
  }
  const auto choice = chooseWindowSystem(offers);
  // Also true when no kind was chosen, as an empty optional differs from every kind, so a refusal
  // closes the probe's connection too.
  if (choice.kind != WindowSystemKind::ForeignToplevel) probedToplevels().reset();
  if (!choice.kind) return std::unexpected(Error{"Velquin", 3, choice.refusal});
  // The final 0 keeps a QT_QPA_PLATFORM that the user has already set.
  if (*choice.kind != WindowSystemKind::X11) setenv("QT_QPA_PLATFORM", "wayland", 0);
  return *choice.kind;
}

void startWindowSystem(WindowSystemKind kind, bool announce) {
  std::unique_ptr<WindowSystem> chosen;
  switch (kind) {
    case WindowSystemKind::X11:
      chosen = std::make_unique<X11WindowSystem>();
      break;
    case WindowSystemKind::ForeignToplevel: {
      auto toplevels = std::move(probedToplevels());
      // Without a probe to take over, as when the kind did not come from
      // chooseSessionWindowSystem, a new connection is opened; from here both cases go the same
      // way.
      if (!toplevels) toplevels = std::make_unique<ForeignToplevels>(nullptr, false);
      toplevels->serveOnRunLoop();
      chosen = std::move(toplevels);
      break;
    }
    case WindowSystemKind::KWinScript: {
      auto kwin = std::make_unique<KWinScriptWindows>();
      // The one-refresh run (the one that announces nothing) is for the
      // window in front as it starts, which KWin names only once the script
      // runs: it waits for that, briefly.
      if (!announce) kwin->waitForFront(std::chrono::milliseconds(500));
      chosen = std::move(kwin);
      break;
    }
  }
  if (announce) {
    // The name has to be read here, while `chosen` still owns the object; useWindowSystem takes it
    // over below.
    std::fprintf(stderr, "velquin: 前台窗口由 %s 告知。\n", chosen->name().c_str());
    std::fflush(stderr);
  }
  // True for the two kinds that run Qt on Wayland, where a selection takes effect without a change
  // of focus.
  setSelectionReachesTheFocusedClient(kind != WindowSystemKind::X11);
  useWindowSystem(std::move(chosen));
}

}  // namespace platform::session
