// Stand-in for NSUUID: a fresh random (version 4) UUID.
#pragma once

#include <string>

namespace platform {

// Upper-case hexadecimal in groups of 8-4-4-4-12 joined by hyphens.
std::string randomUUIDString();

}  // namespace platform
