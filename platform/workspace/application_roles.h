// The applications the scripted runs drive, by role: their bundle
// identifiers on this platform. On the real session these are desktop-entry
// ids; a desktop that has other applications in these roles (or the test
// rig, with its own clients) provides entries under these ids.
#pragma once

namespace platform::roles {

#ifdef VELQUIN_REAL_SESSION
inline constexpr const char* kFinder = "org.gnome.Nautilus.desktop";
inline constexpr const char* kTerminal = "org.gnome.Terminal.desktop";
inline constexpr const char* kSafari = "firefox-esr.desktop";
inline constexpr const char* kDiscord = "discord.desktop";
inline constexpr const char* kWeChat = "wechat.desktop";
#else
inline constexpr const char* kFinder = "com.apple.finder";
inline constexpr const char* kTerminal = "com.apple.Terminal";
inline constexpr const char* kSafari = "com.apple.Safari";
inline constexpr const char* kDiscord = "com.hnc.Discord";
inline constexpr const char* kWeChat = "com.tencent.xinWeChat";
#endif

}  // namespace platform::roles
