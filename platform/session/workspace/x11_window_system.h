// The window system of an X11 session: an EWMH window manager names the front
// window (_NET_ACTIVE_WINDOW), lists the windows (_NET_CLIENT_LIST_STACKING)
// and carries out activation requests; a window's process is its
// _NET_WM_PID, else the X client's. Window ids are the X windows'. Without a
// window manager nothing names the front window: said once on standard error
// when it goes, and again once one runs.
#pragma once

#include "platform/session/workspace/window_system.h"

namespace platform::session {

class X11WindowSystem final : public WindowSystem {
 public:
  // On this program's own X connection (X11Connection::shared()).
  X11WindowSystem();

  std::string name() const override;
  std::optional<WindowId> frontWindow() const override;
  std::vector<WindowId> windows() const override;
  std::optional<int> processOf(WindowId window) const override;
  ResolvedApplication applicationOf(WindowId window) const override;
  bool activate(WindowId window) override;
  void setFrontChanged(std::function<void()> handler) override;
  std::optional<std::string> problem() const override;
  // Qt's window is the X window itself.
  std::optional<WindowId> ownWindow(std::uint64_t nativeWindow) const override { return nativeWindow; }
};

}  // namespace platform::session
