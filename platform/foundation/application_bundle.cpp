// Application bundles as folders: `Contents/Info.plist` inside the `.app`.
// The real-session edition opens desktop entries instead.
#include <optional>
#include <string>

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"

namespace platform {

namespace {

// The whole file when it is a regular file no larger than the limit; a FIFO
// in its place is refused, not waited on.
std::optional<std::string> readInfoPlist(const std::filesystem::path& path) {
  auto bytes = readRegularFile(path, Bundle::kMaxInfoPlistBytes);
  if (!bytes) return std::nullopt;
  return *bytes;
}

}  // namespace

std::optional<Bundle> Bundle::initWithURL(const std::filesystem::path& bundlePath) {
  auto bytes = readInfoPlist(bundlePath / "Contents" / "Info.plist");
  if (!bytes) return std::nullopt;
  return fromInfoPlist(*bytes, bundlePath);
}

std::optional<std::string> Bundle::whyNotAddable(const std::filesystem::path&) { return std::nullopt; }

}  // namespace platform
