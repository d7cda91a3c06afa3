/*
 * Turns a run's JSON report into a file in the Application Support directory, and deletes it again
 * for a run that is given up. Writing and removing find the folder through the same lookup, so one
 * name means the same file to both. Problems with the lookup, encoding, folder or writing come
 * back as error values, while removal stays silent.
 */
#include "main/report_file.h"

#include "platform/foundation/file_manager.h"

namespace velquin {

platform::Result<std::filesystem::path> reportDirectory() {
  auto directory = platform::FileManager::defaultManager().applicationSupportDirectory();
  if (!directory) {
    return platform::failure("Velquin", 3,
                             "No Application Support directory: set HOME or XDG_DATA_HOME to where reports may go.");
  }
  return *directory;
}

platform::Result<std::filesystem::path> writeReport(const nlohmann::json& report, const std::string& fileName) {
  auto& fileManager = platform::FileManager::defaultManager();
  auto directory = reportDirectory();
  if (!directory) return std::unexpected(directory.error());
  std::string text;
  // dump throws on text that is not valid UTF-8. Encoding comes before the folder is created, so
  // such a report leaves the disk untouched.
  try {
    // nlohmann::json objects keep their keys sorted, as the report requires.
    text = report.dump(2) + "\n";
  } catch (const nlohmann::json::exception& error) {
    return platform::failure("Velquin", 4, std::string("The report cannot be encoded: ") + error.what());
  }
  if (auto created = fileManager.createDirectory(*directory, true); !created) {
    return std::unexpected(created.error());
  }
  const auto path = *directory / fileName;
  if (auto written = fileManager.writeData(platform::Data(text.begin(), text.end()), path); !written) {
    return std::unexpected(written.error());
  }
  return path;
}

void removeReport(const std::string& fileName) {
  auto directory = reportDirectory();
  if (!directory) return;
  std::error_code ignored;  // nothing more can be done for a report the run is abandoning
  std::filesystem::remove(*directory / fileName, ignored);
}

}  // namespace velquin
