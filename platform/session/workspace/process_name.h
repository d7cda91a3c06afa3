// The name of a process's program, for the program identifier of a window
// whose program has no desktop entry and no WM_CLASS.
#pragma once

#include <optional>
#include <string>

namespace platform::session {

// The executable's file name, or the script's when an interpreter runs one
// (the kernel names the process after the script; its 15-byte name is made
// whole from the command line). Nothing when the process is gone.
std::optional<std::string> executableNameOf(int pid);

}  // namespace platform::session
