#include "platform/foundation/bundle.h"

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/foundation/icu_library.h"
#include "platform/foundation/plist_library.h"
#include "platform/foundation/text.h"

namespace platform::resources {
extern const std::string_view kMainBundleInfoPlist;
}

namespace platform {

namespace {

struct PlistDeleter {
  void operator()(plist_t node) const { detail::plist()->plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

}  // namespace

// The parsed info dictionary. Keys are only ever looked up, never read out:
// libplist asserts (and so aborts the process) when it is asked for the text
// of a key that holds a NUL byte, which a binary property list can encode.
struct Bundle::Info {
  PlistPtr root;

  plist_t item(const std::string& key) const {
    return root ? detail::plist()->plist_dict_get_item(root.get(), key.c_str()) : nullptr;
  }
};

namespace {

// The charset an XML property list is written in: from its byte-order mark,
// the layout of its first characters, or the encoding its declaration names;
// UTF-8 when none says otherwise.
std::string xmlCharset(std::string_view bytes) {
  auto startsWith = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
  using namespace std::string_view_literals;
  if (startsWith("\xEF\xBB\xBF"sv)) return "UTF-8";
  if (startsWith("\x00\x00\xFE\xFF"sv) || startsWith("\x00\x00\x00<"sv)) return "UTF-32BE";
  if (startsWith("\xFF\xFE\x00\x00"sv) || startsWith("<\x00\x00\x00"sv)) return "UTF-32LE";
  if (startsWith("\xFE\xFF"sv) || startsWith("\x00<"sv)) return "UTF-16BE";
  if (startsWith("\xFF\xFE"sv) || startsWith("<\x00"sv)) return "UTF-16LE";
  if (!startsWith("<?xml")) return "UTF-8";
  std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  auto at = declaration.find("encoding");
  if (at == std::string_view::npos) return "UTF-8";
  auto quote = declaration.find_first_of("\"'", at);
  if (quote == std::string_view::npos) return "UTF-8";
  auto end = declaration.find(declaration[quote], quote + 1);
  if (end == std::string_view::npos) return "UTF-8";
  return std::string(declaration.substr(quote + 1, end - quote - 1));
}

// True for the spellings of UTF-8 ICU's name matching accepts (case, "-"
// and "_" aside), told without ICU: nearly every property list is UTF-8.
bool namesUtf8(std::string_view charset) {
  std::string letters;
  for (char c : charset)
    if (std::isalnum(static_cast<unsigned char>(c))) letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return letters == "utf8";
}

// An XML property list as UTF-8, which is all libplist reads: text in another
// charset is converted (ICU), and its declaration made to say so. Nothing
// when the charset is unknown.
std::optional<std::string> xmlAsUtf8(std::string_view bytes) {
  std::string charset = xmlCharset(bytes);
  const bool utf8 = namesUtf8(charset);
  const detail::IcuLibrary* icu = utf8 ? nullptr : detail::icu();
  if (utf8 || (icu && icu->ucnv_compareNames(charset.c_str(), "UTF-8") == 0)) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return std::string(bytes);
  }
  if (!icu) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t needed = icu->ucnv_convert("UTF-8", charset.c_str(), nullptr, 0, bytes.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string text(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  icu->ucnv_convert("UTF-8", charset.c_str(), text.data(), needed, bytes.data(), length, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  if (text.starts_with("<?xml")) {
    auto end = text.find("?>");
    auto at = text.find(charset);
    if (end != std::string::npos && at != std::string::npos && at < end) text.replace(at, charset.size(), "UTF-8");
  }
  return text;
}

std::shared_ptr<const Bundle::Info> parseInfo(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > Bundle::kMaxInfoPlistBytes) return nullptr;
  // Binary when it starts with "bplist00", XML otherwise.
  std::optional<std::string> xml;
  if (!bytes.starts_with("bplist")) {
    xml = xmlAsUtf8(bytes);
    if (!xml) return nullptr;
    bytes = *xml;
  }
  const detail::PlistLibrary* plist = detail::plist();
  if (!plist) return nullptr;
  plist_t raw = nullptr;
  plist->plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root || plist->plist_get_node_type(root.get()) != PLIST_DICT) return nullptr;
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
  if (const detail::PlistLibrary* plist = detail::plist()) {
    info->root.reset(plist->plist_new_dict());
    for (const auto& [key, value] : values)
      plist->plist_dict_set_item(info->root.get(), key.c_str(), plist->plist_new_string(value.c_str()));
  }
  return Bundle(std::move(info), std::move(bundlePath));
}

std::optional<std::string> Bundle::stringForInfoDictionaryKey(const std::string& key) const {
  if (!info_) return std::nullopt;
  plist_t value = info_->item(key);
  const detail::PlistLibrary* plist = detail::plist();
  if (!value || plist->plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* chars = plist->plist_get_string_ptr(value, &length);
  std::string text = chars ? std::string(chars, static_cast<std::size_t>(length)) : std::string();
  // A value that is not text (bytes in no known charset) is as good as absent:
  // a name or identifier made of it could never be stored.
  if (!isValidUtf8(text)) return std::nullopt;
  return text;
}

bool Bundle::hasInfoDictionaryKey(const std::string& key) const { return info_ && info_->item(key); }

}  // namespace platform
