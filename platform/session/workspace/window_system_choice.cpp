/*
 * Turns the session's facts into one window system or a refusal for the user to read. Nothing but
 * the SessionOffers passed in is consulted, and the first test that applies answers, so the order
 * of the tests is the policy. An X server that answers does not rescue a Wayland session.
 */
#include "platform/session/workspace/window_system_choice.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace platform::session {

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// XDG_CURRENT_DESKTOP lists names, most specific first ("ubuntu:GNOME").
bool desktopIs(const SessionOffers& offers, const std::string& name) {
  // Whole entries are compared, ignoring case: "ubuntu:GNOME" is GNOME by its second entry, while
  // "GNOME-Classic" alone is not.
  std::istringstream names(offers.currentDesktop);
  for (std::string entry; std::getline(names, entry, ':');)
    if (lowered(entry) == lowered(name)) return true;
  return false;
}

std::string compositor(const SessionOffers& offers) {
  return "Wayland 合成器（显示 \"" + offers.waylandDisplay + "\"）";
}

}  // namespace

bool isWaylandSession(const SessionOffers& offers) {
  return !offers.waylandDisplay.empty() || lowered(offers.sessionType) == "wayland";
}

WindowSystemChoice chooseWindowSystem(const SessionOffers& offers) {
  if (!isWaylandSession(offers)) {
    if (offers.xDisplayOpens) return {WindowSystemKind::X11, {}};
    return {std::nullopt, "无法打开 X 显示 \"" + offers.xDisplay +
                              "\"，也没有 Wayland 合成器（WAYLAND_DISPLAY 未设置）：Velquin 需要在 X11 或 Wayland "
                              "桌面会话中运行。"};
  }
  // Reached when only XDG_SESSION_TYPE says Wayland.
  if (offers.waylandDisplay.empty())
    return {std::nullopt,
            "这是 Wayland 会话（XDG_SESSION_TYPE=" + offers.sessionType +
                "），但 WAYLAND_DISPLAY 未设置，Velquin 无法联系合成器。请在会话的环境中启动 Velquin。"};
  // GNOME Shell answers neither route to the front window to a plain client.
  if (desktopIs(offers, "GNOME"))
    return {std::nullopt,
            "GNOME 的 Wayland 会话中，Velquin 需要 GNOME Shell 扩展才能得知前台窗口，该扩展尚未提供。"
            "请暂时改用 GNOME 的 X11 会话（Xorg）。"};
  // KWin on the session bus is enough to go on, even when no connection to the compositor opens.
  if (!offers.compositorAnswers && !offers.kwin)
    return {std::nullopt, "无法连接 " + compositor(offers) + "：Velquin 需要在该会话的环境中运行（WAYLAND_DISPLAY、"
                          "XDG_RUNTIME_DIR）。"};
  // This must come before the foreign-toplevel test, so that KDE takes the script even where both
  // are offered.
  if (desktopIs(offers, "KDE") && offers.kwin) return {WindowSystemKind::KWinScript, {}};
  if (offers.foreignToplevel) return {WindowSystemKind::ForeignToplevel, {}};
  // KWin running under a desktop that does not call itself KDE.
  if (offers.kwin) return {WindowSystemKind::KWinScript, {}};
  // From here on neither route exists; KDE gets its own message because a differing session bus
  // can hide KWin.
  if (desktopIs(offers, "KDE"))
    return {std::nullopt, "KDE Plasma 的 Wayland 会话中，会话总线上没有 KWin（org.kde.KWin）：Velquin 通过 KWin "
                          "脚本得知前台窗口。请确认 Velquin 与 KWin 在同一会话总线（DBUS_SESSION_BUS_ADDRESS）上。"};
  return {std::nullopt, compositor(offers) +
                            "既不提供 wlr-foreign-toplevel-management 协议，会话总线上也没有 KWin（org.kde.KWin）："
                            "Velquin 无法得知前台窗口。目前支持 X11 会话、sway 等 wlroots 合成器和 KDE Plasma。"};
}

}  // namespace platform::session
