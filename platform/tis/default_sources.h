// The input sources that stand for the two Pinyin variants until the user
// chooses others, in the platform's own identifiers: the system's Pinyin
// input modes on macOS (and the simulated desktop), fcitx5's Pinyin and
// Chewing on the real session.
#pragma once

namespace platform {

#ifdef VELQUIN_REAL_SESSION
inline constexpr const char* kDefaultSimplifiedSourceID = "pinyin";
inline constexpr const char* kDefaultTraditionalSourceID = "chewing";
#else
inline constexpr const char* kDefaultSimplifiedSourceID = "com.apple.inputmethod.SCIM.ITABC";
inline constexpr const char* kDefaultTraditionalSourceID = "com.apple.inputmethod.TCIM.Pinyin";
#endif

}  // namespace platform
