// Stand-in for NSFileManager and the user's standard directories.
//
// Directories follow the XDG base directory rules with their usual fallbacks
// under HOME: Application Support is $XDG_DATA_HOME (~/.local/share).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/user_defaults.h"

namespace platform {

// The enumerator Data is scoped (XdgDirectory::Data) and never meant as the
// byte-buffer type platform::Data; GCC's -Wshadow warns all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class XdgDirectory { Config, State, Data };
#pragma GCC diagnostic pop

// $XDG_*_HOME when set to an absolute path, else the fallback under $HOME;
// nothing when neither can be had.
std::optional<std::filesystem::path> xdgDirectory(XdgDirectory which);

class FileManager {
 public:
  static FileManager& defaultManager();

  // URLsForDirectory:NSApplicationSupportDirectory inDomains:NSUserDomainMask,
  // first URL; nothing when no such directory can be named.
  std::optional<std::filesystem::path> applicationSupportDirectory() const;
  // createDirectoryAtURL:withIntermediateDirectories:attributes:error:
  Result<void> createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories) const;
  // writeToURL: replaces the file whole; a reader never sees it half-written.
  Result<void> writeData(const Data& bytes, const std::filesystem::path& path) const;
};

// The whole of a regular file, opened without blocking and read up to
// `maxBytes`: nothing when there is no file (ENOENT or ENOTDIR); else the
// errno why it cannot be read, EINVAL for a FIFO, device, folder or other
// file that is not regular, EFBIG past `maxBytes`. Symbolic links are
// followed.
std::expected<std::optional<std::string>, int> readRegularFile(const std::filesystem::path& path,
                                                                std::size_t maxBytes);

// Writes `bytes` to `path` through a temporary file in the same folder and a
// rename, so the file is either the old or the new content.
Result<void> writeFileAtomically(const std::filesystem::path& path, const Data& bytes);

// Where a damaged file is moved aside: "<file>.damaged-<UTC yyyymmddTHHMMSSZ>",
// with "-2", "-3"… when that name, or it with one of `siblingSuffixes`, is taken.
std::filesystem::path damagedFileName(const std::filesystem::path& file,
                                      std::initializer_list<const char*> siblingSuffixes = {});

}  // namespace platform
