// The order of this program's activation requests and the changes of the
// active window that follow them. The window manager carries out requests in
// the order they reach it, so a request this program sent on a stale view of
// the front (the sync window's, asked for just after the user chose another
// program; a hand-back asked for while the user's choice was still on its
// way) can land after the user's own choice and undo it. A window system
// that honours the user's latest choice gives the focus back to it: so does
// the workspace, through the tracking here.
#pragma once

#include <optional>
#include <vector>

#include "platform/session/workspace/window_system.h"

namespace platform::session {

class ActivationOrder {
 public:
  static ActivationOrder& shared();

  // This program asked the window manager to activate `window`.
  void requested(WindowId window, double now);
  // The active window changed to `window` of process `pid` (`ownPid` being
  // this program's). Returns the window to ask for again when the change is
  // one of this program's requests landing after the user chose another
  // program's window while it was on its way.
  std::optional<WindowId> changed(WindowId window, int pid, int ownPid, double now);
  // The window the user chose while one of this program's requests was on
  // its way, until it is in front again (or the choice is too old to
  // matter): a hand-back asked for meanwhile goes there instead.
  std::optional<WindowId> overtakingChoice(double now);

 private:
  void forgetOld(double now);

  struct Request {
    WindowId window;
    double sent;
  };
  std::vector<Request> pending_;
  struct Choice {
    WindowId window;
    int pid;
    double seen;
  };
  std::optional<Choice> choice_;
  std::optional<WindowId> front_;  // as the last change showed it
};

}  // namespace platform::session
