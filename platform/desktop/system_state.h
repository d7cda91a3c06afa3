// The simulated system's state file: the installed input sources with their
// enabled flags and the current one, shared by every run on this machine.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/input_source_json.h"

namespace platform::system_state {

// Nothing when there is no file; a text saying what is wrong ("it is not valid
// JSON") when there is one that cannot be used.
std::expected<std::optional<desktop_json::SourceList>, std::string> read(const std::filesystem::path& path);
// Replaces the file whole (a reader sees the old or the new state).
Result<void> write(const std::filesystem::path& path, const std::vector<TISInputSourceRef>& sources,
                   const TISInputSourceRef& current);
// Renames an unusable file to "<name>.damaged-<UTC time>" so that nothing is
// lost; the new path.
Result<std::filesystem::path> moveAside(const std::filesystem::path& path);

}  // namespace platform::system_state
