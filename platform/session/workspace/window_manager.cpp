/*
 * Words the complaint about a missing window manager and decides from the shared X11 connection
 * whether it applies now.
 */
#include "platform/session/workspace/window_manager.h"

#include "platform/session/workspace/x11_connection.h"

namespace platform::session {

std::string noWindowManagerMessage() {
  return "没有窗口管理器告知前台窗口（X 显示 \"" + X11Connection::shared().displayName() +
         "\" 上没有支持 _NET_ACTIVE_WINDOW 的窗口管理器）。请先启动窗口管理器（例如 openbox）；在此之前 Velquin "
         "不切换输入法。";
}

std::optional<std::string> workspaceProblem() {
  auto& x11 = X11Connection::shared();
  // A display that is not open gives no message here.
  if (!x11.isOpen() || x11.hasWindowManager()) return std::nullopt;
  return noWindowManagerMessage();
}

}  // namespace platform::session
