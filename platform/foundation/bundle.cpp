#include "platform/foundation/bundle.h"

#include <plist/plist.h>

#include <memory>
#include <system_error>

namespace platform::resources {
extern const std::string_view kMainBundleInfoPlist;
}

namespace platform {

namespace {

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

}  // namespace

// The parsed info dictionary. Keys are only ever looked up, never read out:
// libplist asserts (and so aborts the process) when it is asked for the text
// of a key that holds a NUL byte, which a binary property list can encode.
struct Bundle::Info {
  PlistPtr root;

  plist_t item(const std::string& key) const { return root ? plist_dict_get_item(root.get(), key.c_str()) : nullptr; }
};

namespace {

std::shared_ptr<const Bundle::Info> parseInfo(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > Bundle::kMaxInfoPlistBytes) return nullptr;
  plist_t raw = nullptr;
  // Binary when it starts with "bplist00", XML otherwise.
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return nullptr;
  auto info = std::make_shared<Bundle::Info>();
  info->root = std::move(root);
  return info;
}

std::filesystem::path executableFolder() {
  std::error_code ignored;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return ignored ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

Bundle::Bundle(std::shared_ptr<const Info> info, std::filesystem::path path)
    : info_(std::move(info)), path_(std::move(path)) {}
Bundle::Bundle(const Bundle&) = default;
Bundle& Bundle::operator=(const Bundle&) = default;
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;
Bundle::~Bundle() = default;

const Bundle& Bundle::mainBundle() {
  static const Bundle bundle = [] {
    auto info = parseInfo(resources::kMainBundleInfoPlist);
    if (!info) info = std::make_shared<Info>();  // cannot happen with the built-in plist
    return Bundle(std::move(info), executableFolder());
  }();
  return bundle;
}

std::optional<Bundle> Bundle::fromInfoPlist(std::string_view bytes, std::filesystem::path bundlePath) {
  auto info = parseInfo(bytes);
  if (!info) return std::nullopt;
  return Bundle(std::move(info), std::move(bundlePath));
}

Bundle Bundle::fromInfoDictionary(const std::map<std::string, std::string>& values, std::filesystem::path bundlePath) {
  auto info = std::make_shared<Info>();
  info->root.reset(plist_new_dict());
  for (const auto& [key, value] : values) plist_dict_set_item(info->root.get(), key.c_str(), plist_new_string(value.c_str()));
  return Bundle(std::move(info), std::move(bundlePath));
}

std::optional<std::string> Bundle::stringForInfoDictionaryKey(const std::string& key) const {
  if (!info_) return std::nullopt;
  plist_t value = info_->item(key);
  if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* chars = plist_get_string_ptr(value, &length);
  return chars ? std::string(chars, static_cast<std::size_t>(length)) : std::string();
}

bool Bundle::hasInfoDictionaryKey(const std::string& key) const { return info_ && info_->item(key); }

}  // namespace platform
