#include "platform/desktop/system_state.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/foundation/file_manager.h"

namespace platform::system_state {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kFormatVersion = 1;

Error fileError(const std::string& what, const fs::path& path, const std::error_code& error) {
  return Error{"NSPOSIXErrorDomain", error.value(), what + " " + path.string() + ": " + error.message()};
}

}  // namespace

std::expected<std::optional<desktop_json::SourceList>, std::string> read(const fs::path& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return std::optional<desktop_json::SourceList>();
  if (error) return std::unexpected("it cannot be examined: " + error.message());
  if (status.type() != fs::file_type::regular) return std::unexpected("it is not a regular file");

  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("it cannot be opened: ") + std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("it cannot be read");

  json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return std::unexpected("it is not valid JSON");
  if (!root.is_object()) return std::unexpected("its top level is not an object");
  if (auto known = desktop_json::onlyKnownKeys(root, {"version", "inputSources"}, "the top level"); !known)
    return std::unexpected(known.error());
  auto version = root.find("version");
  if (version == root.end() || !version->is_number_integer() || version->get<int>() != kFormatVersion)
    return std::unexpected("it is not format version " + std::to_string(kFormatVersion));
  auto sources = root.find("inputSources");
  if (sources == root.end()) return std::unexpected("it has no inputSources");
  auto list = desktop_json::sourcesFromJSON(*sources, "inputSources");
  if (!list) return std::unexpected(list.error());
  return std::optional<desktop_json::SourceList>(std::move(*list));
}

Result<void> write(const fs::path& path, const std::vector<TISInputSourceRef>& sources,
                   const TISInputSourceRef& current) {
  nlohmann::ordered_json root = {{"version", kFormatVersion}, {"inputSources", nlohmann::ordered_json::array()}};
  for (const auto& source : sources)
    root["inputSources"].push_back(desktop_json::sourceToJSON(*source, source == current));
  const std::string text = root.dump(2) + "\n";

  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return std::unexpected(fileError("cannot create the folder of", path, error));
  return writeFileAtomically(path, Data(text.begin(), text.end()));
}

Result<fs::path> moveAside(const fs::path& path) {
  const fs::path aside = damagedFileName(path);
  std::error_code error;
  fs::rename(path, aside, error);
  if (error) return std::unexpected(fileError("cannot move aside", path, error));
  return aside;
}

}  // namespace platform::system_state
