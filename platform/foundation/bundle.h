// Stand-in for NSBundle: a bundle identifier and info-dictionary values.
//
// Application bundles are `.app` folders read through Contents/Info.plist (XML
// or binary, via libplist); in the real-session edition they are desktop
// entries (platform/session/foundation). The main bundle is the program's own Info.plist,
// compiled into the binary, read through the same code.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Bundle {
 public:
  // Largest Info.plist read; a larger one makes the bundle unopenable.
  static constexpr std::size_t kMaxInfoPlistBytes = 4 * 1024 * 1024;

  static const Bundle& mainBundle();
  // initWithURL: nothing when the folder has no readable, well-formed
  // Contents/Info.plist whose top level is a dictionary. (Real session: a
  // desktop entry file; nothing when it is not a usable application entry.)
  static std::optional<Bundle> initWithURL(const std::filesystem::path& bundlePath);
  // Why an application the user chose cannot be given a rule, in the user's
  // words; nothing when it can. The simulated desktop says nothing (such an
  // item is skipped silently); the real session names what keeps a desktop
  // entry from its application menus.
  static std::optional<std::string> whyNotAddable(const std::filesystem::path& bundlePath);
  // A bundle from Info.plist bytes (XML or binary).
  static std::optional<Bundle> fromInfoPlist(std::string_view bytes, std::filesystem::path bundlePath = {});
  // A bundle whose info dictionary holds exactly these string values.
  static Bundle fromInfoDictionary(const std::map<std::string, std::string>& values,
                                   std::filesystem::path bundlePath = {});

  std::optional<std::string> bundleIdentifier() const { return stringForInfoDictionaryKey("CFBundleIdentifier"); }
  // objectForInfoDictionaryKey: narrowed to what callers use: the value when
  // present and a string, else nothing.
  std::optional<std::string> stringForInfoDictionaryKey(const std::string& key) const;
  bool hasInfoDictionaryKey(const std::string& key) const;
  const std::filesystem::path& bundleURL() const { return path_; }

  Bundle(const Bundle&);
  Bundle& operator=(const Bundle&);
  Bundle(Bundle&&) noexcept;
  Bundle& operator=(Bundle&&) noexcept;
  ~Bundle();

  struct Info;

 private:
  Bundle(std::shared_ptr<const Info> info, std::filesystem::path path);
  std::shared_ptr<const Info> info_;
  std::filesystem::path path_;
};

}  // namespace platform
