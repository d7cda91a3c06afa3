/*
 * Turns POSIX calls into directory creation, bounded whole-file reads, atomic file replacement and
 * XDG path lookup. The low-level helpers give 0 or an errno; createDirectory and
 * writeFileAtomically pass that number to fileError, which picks the Cocoa code and adds the
 * system's wording. readRegularFile stops at the errno and leaves the wording to its caller.
 * Nothing is remembered between calls, and the environment is read again on each lookup.
 */
#include "platform/foundation/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/foundation/file_errors.h"

namespace platform {

namespace detail {

// Several errno values fold into one code, as EACCES, EPERM and EROFS all give 513, so only the
// text built by fileError still tells them apart.
long cocoaWriteErrorCode(int errnum) {
  switch (errnum) {
    case EACCES:
    case EPERM:
    case EROFS:
      return 513;
    case ENOSPC:
    case EDQUOT:
      return 640;
    case EEXIST:
      return 516;
    case ENOENT:
      return 4;
    default:
      return 512;
  }
}

Error fileError(std::string_view what, const std::filesystem::path& path, int errnum) {
  std::string text(what);
  text += ' ';
  text += path.string();
  text += "：";
  text += std::strerror(errnum);
  return Error{kCocoaErrorDomain, cocoaWriteErrorCode(errnum), std::move(text)};
}

}  // namespace detail

namespace {

std::optional<std::filesystem::path> environmentPath(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset; otherwise an empty HOME would turn the fallback into the
  // relative path .config.
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

bool isDirectory(const std::filesystem::path& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a directory passes as a directory.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir of one level; an existing directory is success. Gives errno or 0.
int makeDirectory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  // Saved at once, because the stat inside isDirectory can overwrite errno.
  int err = errno;
  if (err == EEXIST) return isDirectory(path) ? 0 : EEXIST;
  return err;
}

// write(2) in full, retrying on EINTR. Gives errno or 0.
int writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may accept fewer bytes than asked, so the loop goes on from the first unwritten byte.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int detail::makeDirectories(const std::filesystem::path& path) {
  if (path.empty()) return ENOENT;
  if (isDirectory(path)) return 0;
  // Each level from the top, so the reason is that of the first level that
  // could not be made.
  std::filesystem::path target = path.lexically_normal();
  // For "/a/b/" the normal form keeps an empty last component; parent_path drops it, so the
  // comparison with target below can recognise the last level.
  if (!target.has_filename()) target = target.parent_path();  // a trailing slash
  std::filesystem::path prefix;
  for (const auto& part : target) {
    prefix /= part;
    if (part.empty() || part == prefix.root_path() || isDirectory(prefix)) continue;
    if (int err = makeDirectory(prefix)) {
      // A file in the middle of the path: the next level has no folder to go in.
      return err == EEXIST && prefix != target ? ENOTDIR : err;
    }
  }
  return 0;
}

std::optional<std::filesystem::path> xdgDirectory(XdgDirectory which) {
  const char* variable = nullptr;
  const char* fallback = nullptr;
  switch (which) {
    case XdgDirectory::Config: variable = "XDG_CONFIG_HOME"; fallback = ".config"; break;
    case XdgDirectory::State: variable = "XDG_STATE_HOME"; fallback = ".local/state"; break;
    case XdgDirectory::Data: variable = "XDG_DATA_HOME"; fallback = ".local/share"; break;
  }
  // The XDG rules: a relative value is invalid and ignored.
  if (auto value = environmentPath(variable); value && value->is_absolute()) return value;
  if (auto home = environmentPath("HOME")) return *home / fallback;
  return std::nullopt;
}

FileManager& FileManager::defaultManager() {
  static FileManager manager;
  return manager;
}

std::optional<std::filesystem::path> FileManager::applicationSupportDirectory() const {
  return xdgDirectory(XdgDirectory::Data);
}

Result<void> FileManager::createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories) const {
  constexpr std::string_view kWhat = "无法创建文件夹";
  if (path.empty()) return std::unexpected(detail::fileError(kWhat, path, ENOENT));
  if (!withIntermediateDirectories) {
    // An existing directory is success here too, but a missing parent fails with ENOENT.
    if (int err = makeDirectory(path)) return std::unexpected(detail::fileError(kWhat, path, err));
    return {};
  }
  if (int err = detail::makeDirectories(path)) return std::unexpected(detail::fileError(kWhat, path, err));
  return {};
}

Result<void> FileManager::writeData(const Data& bytes, const std::filesystem::path& path) const {
  return writeFileAtomically(path, bytes);
}

std::expected<std::optional<std::string>, int> readRegularFile(const std::filesystem::path& path,
                                                                std::size_t maxBytes) {
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO. The type is then checked with
  // fstat on the descriptor, so the file examined is the one that will be read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return std::unexpected(errno);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  // Checked before the reserve, so an oversized file costs no memory. With maxBytes 10, a size of
  // 10 passes and 11 gives EFBIG.
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return std::unexpected(EFBIG);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  // Reads until end of file instead of trusting st_size, which is only a snapshot.
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > maxBytes) return std::unexpected(EFBIG);  // grew while read
  }
  return std::optional<std::string>(std::move(bytes));
}

Result<void> writeFileAtomically(const std::filesystem::path& path, const Data& bytes) {
  constexpr std::string_view kWhat = "无法写入文件";
  if (path.empty() || !path.has_filename()) return std::unexpected(detail::fileError(kWhat, path, EISDIR));
  std::filesystem::path folder = path.parent_path();
  // A bare name such as "y.json" has no parent; the folder needs a real name to be opened for
  // syncing at the end.
  if (folder.empty()) folder = ".";
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + name + "…".
  std::string name = ".";
  name += path.filename().string();
  name += ".tmp-XXXXXX";
  // For /x/y.json this is /x/.y.json.tmp-XXXXXX, whose X's mkstemp overwrites in place. It shares
  // the target's folder because rename cannot cross file systems.
  std::string temporary = (folder / name).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::unexpected(detail::fileError(kWhat, path, errno));

  // The new file gets the mode the old one had, or the usual one for a new file.
  struct stat old;
  mode_t mode;
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives a
    // new file 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  int err = writeAll(fd, bytes.data(), bytes.size());
  // mkstemp creates the file with mode 0600, so the intended mode has to be set explicitly.
  if (!err && ::fchmod(fd, mode) != 0) err = errno;
  // The contents must reach the disk before the rename, or a crash could leave the final name on
  // incomplete data.
  if (!err && ::fsync(fd) != 0) err = errno;
  // Runs after a failure as well, so the descriptor is not leaked; the first error is the one
  // kept.
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temporary.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temporary.c_str());
    return std::unexpected(detail::fileError(kWhat, path, err));
  }
  // Make the rename itself durable; a failure here leaves a complete file.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::filesystem::path damagedFileName(const std::filesystem::path& file,
                                      std::initializer_list<const char*> siblingSuffixes) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = file.string() + ".damaged-" + stamp;
  auto taken = [&](const std::string& name) {
    struct stat info;
    // lstat does not follow links, so even a dangling link counts as a taken name.
    if (::lstat(name.c_str(), &info) == 0) return true;
    for (const char* suffix : siblingSuffixes)
      if (::lstat((name + suffix).c_str(), &info) == 0) return true;
    return false;
  };
  std::string candidate = base;
  // The plain name is tried first, then "-2", "-3" and so on until neither the name nor a suffixed
  // sibling exists.
  for (int n = 2; taken(candidate); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

}  // namespace platform
