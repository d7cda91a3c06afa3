// Writing a scripted run's JSON report into the Application Support directory.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/error.h"

namespace velquin {

// The folder reports go into, or why there is none.
platform::Result<std::filesystem::path> reportDirectory();

// Pretty-printed with keys sorted at every level, written whole (a reader
// never sees half a report). Returns the file's path.
platform::Result<std::filesystem::path> writeReport(const nlohmann::json& report, const std::string& fileName);

// Removes an earlier run's report, so that an interrupted run leaves none
// that could be taken for its own. A report that is not there is no error.
void removeReport(const std::string& fileName);

}  // namespace velquin
