// Identifiers of the applications and input sources on the embedded default
// desktop, as the tests refer to them.
#pragma once

namespace velquin::testing {

inline constexpr const char* kABC = "com.apple.keylayout.ABC";
inline constexpr const char* kSimplified = "com.apple.inputmethod.SCIM.ITABC";
inline constexpr const char* kTraditional = "com.apple.inputmethod.TCIM.Pinyin";
inline constexpr const char* kZhuyin = "com.apple.inputmethod.TCIM.Zhuyin";  // installed, not enabled at first

inline constexpr const char* kTerminal = "com.apple.Terminal";
inline constexpr const char* kFinder = "com.apple.finder";
inline constexpr const char* kSafari = "com.apple.Safari";
inline constexpr const char* kDiscord = "com.hnc.Discord";
inline constexpr const char* kWeChat = "com.tencent.xinWeChat";

}  // namespace velquin::testing
