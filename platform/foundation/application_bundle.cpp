// Application bundles as folders: `Contents/Info.plist` inside the `.app`.
// The real-session edition opens desktop entries instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/bundle.h"

namespace platform {

namespace {

// The whole file when it is a regular file no larger than the limit.
std::optional<std::string> readInfoPlist(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uintmax_t>(info.st_size) > Bundle::kMaxInfoPlistBytes) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > Bundle::kMaxInfoPlistBytes) return std::nullopt;  // grew while read
  }
  return bytes;
}

}  // namespace

std::optional<Bundle> Bundle::initWithURL(const std::filesystem::path& bundlePath) {
  auto bytes = readInfoPlist(bundlePath / "Contents" / "Info.plist");
  if (!bytes) return std::nullopt;
  return fromInfoPlist(*bytes, bundlePath);
}

}  // namespace platform
