/*
 * Loads and saves the input source list as one JSON object holding a format version and an array.
 * Reading checks from the outside in, file, syntax, top level, version, then entries, and stops at
 * the first problem with a text that completes a sentence about the file. An absent file is a
 * success without a list, so callers must tell it apart from an unusable one, which can be renamed
 * out of the way before a new state is written.
 */
#include "platform/desktop/system_state.h"

#include <cerrno>
#include <cstring>

#include "platform/foundation/file_manager.h"

namespace platform::system_state {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Written by write and demanded exactly by read, so raising it makes existing files unusable until
// read accepts both.
constexpr int kFormatVersion = 1;
// Far above any real list of input sources; a file that never ends stops here.
constexpr std::size_t kMaxFileBytes = 16 << 20;

Error fileError(const std::string& what, const fs::path& path, const std::error_code& error) {
  return Error{"NSPOSIXErrorDomain", error.value(), what + " " + path.string() + ": " + error.message()};
}

}  // namespace

std::expected<std::optional<desktop_json::SourceList>, std::string> read(const fs::path& path) {
  auto bytes = readRegularFile(path, kMaxFileBytes);
  if (!bytes) {
    if (bytes.error() == EINVAL) return std::unexpected("it is not a regular file");
    if (bytes.error() == EFBIG) return std::unexpected("it is larger than 16 MiB");
    return std::unexpected(std::string("it cannot be read: ") + std::strerror(bytes.error()));
  }
  // Only the inner optional is empty here; an existing file of zero bytes goes on to the parser
  // and fails as invalid JSON.
  if (!*bytes) return std::optional<desktop_json::SourceList>();
  const std::string& text = **bytes;

  json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // The parser takes a NUL byte for the end of the input; what follows one
  // would be lost at the next write. A NUL can never be part of JSON text.
  if (root.is_discarded() || text.find('\0') != std::string::npos) return std::unexpected("it is not valid JSON");
  if (!root.is_object()) return std::unexpected("its top level is not an object");
  if (auto known = desktop_json::onlyKnownKeys(root, {"version", "inputSources"}, "the top level"); !known)
    return std::unexpected(known.error());
  auto version = root.find("version");
  // The number must be a JSON integer: 1 passes, while 1.0 and "1" are refused.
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
  // Strings must be valid UTF-8, or dump throws; at this point the old file is still untouched.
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
