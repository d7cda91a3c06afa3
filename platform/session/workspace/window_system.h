// The session's window system as the workspace needs it: which window is in
// front, the windows there are, which application and process each belongs
// to, and bringing one to the front. X11 with an EWMH window manager and the
// wlroots compositors' foreign-toplevel protocol each answer it; the program
// picks one when it starts, from what the session offers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/session/workspace/desktop_entries.h"

namespace platform::session {

// A window as the window system names it: an X window id, or a number the
// Wayland backend gives each toplevel (never reused within a run).
using WindowId = std::uint64_t;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Which window system this is, as the user reads it (e.g. on --version).
  virtual std::string name() const = 0;
  // The front window, read at the call; nothing when none is.
  virtual std::optional<WindowId> frontWindow() const = 0;
  // Every window, the one in front most recently last.
  virtual std::vector<WindowId> windows() const = 0;
  // The window's process; nothing when the window system does not say.
  virtual std::optional<int> processOf(WindowId window) const = 0;
  // The installed application the window belongs to.
  virtual ResolvedApplication applicationOf(WindowId window) const = 0;
  // The names the window gives its own program (the Wayland app_id, KWin's
  // resource class): the toolkit's program name, which input methods list
  // for its input contexts and which need not be its executable's name.
  // Nothing where the window system keeps none apart from the process's.
  virtual std::vector<std::string> programNamesOf(WindowId window) const;
  // Asks the window system to bring the window to the front; false when the
  // window is gone or nothing can carry the request.
  virtual bool activate(WindowId window) = 0;
  // Called on the main queue's run loop once another window is in front.
  virtual void setFrontChanged(std::function<void()> handler) = 0;
  // Why the front window cannot be followed now, as the user reads it;
  // nothing while it can.
  virtual std::optional<std::string> problem() const = 0;
  // The window system's name for this program's own window that the toolkit
  // shows as `nativeWindow` (Qt's winId: the X window on X11, an opaque
  // number on Wayland); nothing until the window system has announced it.
  // Where the toolkit's id is not the window system's, the most recently
  // announced window of this process stands for it.
  virtual std::optional<WindowId> ownWindow(std::uint64_t nativeWindow) const;
};

// The window system the program follows: the one start-up chose, else X11.
WindowSystem& windowSystem();
// Start-up's choice, before the workspace is first used.
void useWindowSystem(std::unique_ptr<WindowSystem> windowSystem);
// Asks the window system to bring `window` to the front, noted in the order
// of this program's requests (activation_order.h).
bool requestActivation(WindowId window);

}  // namespace platform::session
