// Stand-in for NSUserDefaults: per-domain key/value storage kept across runs.
//
// All domains (the standard one, named by the main bundle's identifier, and
// every named suite) live in one SQLite file, by default
// $XDG_CONFIG_HOME/velquin/defaults.sqlite3. The file is opened in WAL mode
// with a busy timeout so two processes can use it at once. A file that is not
// a usable database is moved aside (kept, never deleted) and a fresh one used.
// Only regular files are opened, checked as opened; reading never changes the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"

namespace platform {

using Data = std::vector<std::uint8_t>;

class UserDefaults {
 public:
  // The application's own defaults; the same object on every call (until
  // resetForTesting).
  static std::shared_ptr<UserDefaults> standardUserDefaults();
  // A defaults object for a named suite; nullptr when the name is empty or is
  // the main bundle's identifier, as on the platform.
  static std::shared_ptr<UserDefaults> initWithSuiteName(const std::string& suiteName);

  // dataForKey: the stored bytes, or nothing when absent or of another kind.
  // The platform's call cannot fail; here a file that cannot be read (locked,
  // no permission, out of descriptors or memory) also gives nothing, so callers
  // that must not take a failed read for an absent value use readDataForKey.
  std::optional<Data> dataForKey(const std::string& key) const;
  // dataForKey: with a read that fails reported as an Error, distinct from an
  // absent value.
  Result<std::optional<Data>> readDataForKey(const std::string& key) const;
  // stringForKey: the stored text, or nothing when absent or of another kind.
  std::optional<std::string> stringForKey(const std::string& key) const;
  // setObject:forKey: with a data or string object. Unlike the platform, the
  // stand-in reports a failed write (e.g. an unwritable directory).
  Result<void> setData(const Data& value, const std::string& key);
  Result<void> setString(const std::string& value, const std::string& key);
  // removeObjectForKey:
  Result<void> removeObjectForKey(const std::string& key);
  // removePersistentDomainForName: erases every value of that domain.
  Result<void> removePersistentDomainForName(const std::string& domainName);

  const std::string& domainName() const { return domain_; }

  // What the stand-in did to recover since last asked, for the user to see:
  // a damaged file moved aside, with the name it was moved to. Each notice is
  // given once. (Also written to standard error when it happens.)
  static std::optional<std::string> takeRecoveryNotice();

  // The database file all defaults live in.
  static std::filesystem::path databasePath();
  // Forget cached objects so the next call resolves paths afresh.
  static void resetForTesting();

  explicit UserDefaults(std::string domain);

 private:
  std::string domain_;
};

}  // namespace platform
