// The applications the scripted runs drive, by role: their bundle
// identifiers on this platform. Each edition supplies its own: macOS's
// bundle identifiers on the simulated desktop, desktop-entry ids on the real
// session, where a desktop that has other applications in these roles (or
// the test rig, with its own clients) provides entries under these ids.
#pragma once

#include <string>

namespace platform::roles {

std::string finder();
std::string terminal();
std::string safari();
std::string discord();
std::string weChat();

}  // namespace platform::roles
