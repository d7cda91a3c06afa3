// The input sources that stand for the two Pinyin variants until the user
// chooses others, in the platform's own identifiers. Each edition supplies
// its own: the system's Pinyin input modes on macOS (and the simulated
// desktop), fcitx5's Pinyin and Chewing on the real session.
#pragma once

#include <string>

namespace platform {

std::string defaultSimplifiedSourceID();
std::string defaultTraditionalSourceID();

}  // namespace platform
