// User defaults over one SQLite file shared by every domain. Each operation
// opens the file, checks it, does its one statement and closes it again, so
// nothing is cached in memory and another process's writes are seen at once.
#include "platform/foundation/user_defaults.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_errors.h"
#include "platform/foundation/file_manager.h"  // xdgDirectory

namespace platform {

namespace {

constexpr const char* kKindData = "data";
constexpr const char* kKindString = "string";
constexpr int kBusyTimeoutMs = 5000;
constexpr std::string_view kWriteFailure = "无法写入偏好设置文件";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS defaults ("
    " domain TEXT NOT NULL,"
    " key TEXT NOT NULL,"
    " kind TEXT NOT NULL CHECK (kind IN ('data', 'string')),"
    " value BLOB NOT NULL,"
    " PRIMARY KEY (domain, key)"
    ") WITHOUT ROWID";

const std::string& standardDomainName() {
  static const std::string name = Bundle::mainBundle().bundleIdentifier().value_or("org.velquin.Velquin");
  return name;
}

bool pathExists(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

struct Connection {
  sqlite3* db = nullptr;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept : db(std::exchange(other.db, nullptr)) {}
  ~Connection() {
    if (db) sqlite3_close_v2(db);
  }
};

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() {
    if (stmt) sqlite3_finalize(stmt);
  }
};

// Why an SQLite call failed, in the OS's words where there are some.
std::string reason(sqlite3* db, int rc) {
  if (db) {
    if (int err = sqlite3_system_errno(db)) return std::strerror(err);
    if (sqlite3_errcode(db) != SQLITE_OK) return sqlite3_errmsg(db);
  }
  return sqlite3_errstr(rc);
}

int systemErrno(sqlite3* db) { return db ? sqlite3_system_errno(db) : 0; }

Error writeError(const std::filesystem::path& file, sqlite3* db, int rc) {
  int err = systemErrno(db);
  if (err) return detail::fileError(kWriteFailure, file, err);
  long code = (rc & 0xFF) == SQLITE_READONLY || (rc & 0xFF) == SQLITE_PERM ? 513 : 512;
  return Error{detail::kCocoaErrorDomain, code, std::string(kWriteFailure) + " " + file.string() + "：" + reason(db, rc)};
}

bool isDamage(int rc) {
  int primary = rc & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// "defaults.sqlite3.damaged-20240102T030405Z", with "-2", "-3"… when taken.
std::filesystem::path damagedName(const std::filesystem::path& file) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::filesystem::path base = file;
  base += std::string(".damaged-") + stamp;
  std::filesystem::path candidate = base;
  for (int n = 2; pathExists(candidate) || pathExists(candidate.string() + "-wal") || pathExists(candidate.string() + "-shm"); ++n)
    candidate = base.string() + "-" + std::to_string(n);
  return candidate;
}

// Moves the file and its -wal/-shm siblings aside, keeping them together.
bool moveAside(const std::filesystem::path& file) {
  std::filesystem::path target = damagedName(file);
  if (::rename(file.c_str(), target.c_str()) != 0) return false;
  for (const char* suffix : {"-wal", "-shm"}) {
    std::string sibling = file.string() + suffix;
    if (pathExists(sibling)) ::rename(sibling.c_str(), (target.string() + suffix).c_str());
  }
  return true;
}

// False only for a readable, non-empty file that does not start like an SQLite
// database ("SQLite format 3" and a NUL). Missing, empty and unreadable files
// are left to SQLite.
bool hasDatabaseHeader(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  static constexpr char kMagic[] = "SQLite format 3";  // 16 bytes with its NUL
  char header[sizeof kMagic] = {};
  ssize_t n;
  do n = ::read(fd, header, sizeof header);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return true;
  return n == static_cast<ssize_t>(sizeof header) && std::memcmp(header, kMagic, sizeof kMagic) == 0;
}

enum class Access { Read, Write };

// sqlite3_exec, retried while another connection holds the lock. Switching a
// new file to WAL mode can fail at once with SQLITE_BUSY, without the busy
// handler, while another process is setting up the same file.
int execPatiently(sqlite3* db, const char* sql) {
  constexpr int kPauseMs = 5;
  int rc = SQLITE_BUSY;
  for (int waited = 0; waited <= kBusyTimeoutMs; waited += kPauseMs) {
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) return rc;
    sqlite3_sleep(kPauseMs);
  }
  return rc;
}

bool isWal(sqlite3* db) {
  Statement mode;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode.stmt, nullptr) != SQLITE_OK) return false;
  if (sqlite3_step(mode.stmt) != SQLITE_ROW) return false;
  const unsigned char* name = sqlite3_column_text(mode.stmt, 0);
  return name && std::strcmp(reinterpret_cast<const char*>(name), "wal") == 0;
}

// Checks an open connection: a usable database with our table. Gives an SQLite
// result code; SQLITE_NOTADB or SQLITE_CORRUPT mean the file is damaged.
int prepareDatabase(sqlite3* db, bool writable) {
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  // Until the file has passed its check, closing must leave it and its -wal
  // exactly as found (no checkpoint into it, no deletion of the -wal), so a
  // damaged file is moved aside as it was.
  int on = 1, off = 0;
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &on);
  Statement check;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check.stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(check.stmt);
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
  const unsigned char* verdict = sqlite3_column_text(check.stmt, 0);
  bool ok = verdict && std::strcmp(reinterpret_cast<const char*>(verdict), "ok") == 0;
  sqlite3_finalize(std::exchange(check.stmt, nullptr));  // ends its read transaction
  if (!ok) return SQLITE_CORRUPT;
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &off);
  if (!writable) return SQLITE_OK;
  if (!isWal(db)) {
    rc = execPatiently(db, "PRAGMA journal_mode=WAL");
    if (rc != SQLITE_OK) return rc;
  }
  return execPatiently(db, kSchema);
}

// Opens the database for one operation. Nothing (without an error) for a read
// when there is no file or it cannot be read; an Error for a write that cannot
// be done.
Result<std::optional<Connection>> open(Access access) {
  std::filesystem::path file = UserDefaults::databasePath();
  if (file.empty()) {
    if (access == Access::Read) return std::optional<Connection>();
    return std::unexpected(detail::fileError(kWriteFailure, "$XDG_CONFIG_HOME/velquin/defaults.sqlite3", ENOENT));
  }
  if (access == Access::Read && !pathExists(file)) return std::optional<Connection>();
  if (access == Access::Write) {
    if (int err = detail::makeDirectories(file.parent_path()))
      return std::unexpected(detail::fileError(kWriteFailure, file, err));
  }

  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 0 && !hasDatabaseHeader(file)) {
      // Not a database at all: moved aside before SQLite touches it (SQLite
      // would otherwise take a stray -wal next to it for its own and delete it).
      if (!moveAside(file)) {
        if (access == Access::Read) return std::optional<Connection>();
        return std::unexpected(detail::fileError(kWriteFailure, file, errno));
      }
      if (access == Access::Read) return std::optional<Connection>();
    }
    Connection connection;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (access == Access::Write ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(file.c_str(), &connection.db, flags, nullptr);
    bool writable = true;
    if (rc != SQLITE_OK && access == Access::Read) {
      // A file we may read but not write: read it as it is.
      sqlite3_close_v2(connection.db);
      connection.db = nullptr;
      writable = false;
      rc = sqlite3_open_v2(file.c_str(), &connection.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    if (rc == SQLITE_OK) rc = prepareDatabase(connection.db, writable);
    if (rc == SQLITE_OK) return std::optional<Connection>(std::move(connection));
    if (isDamage(rc) && attempt == 0) {
      sqlite3_close_v2(connection.db);
      connection.db = nullptr;
      if (moveAside(file)) {
        if (access == Access::Read) return std::optional<Connection>();  // a fresh store holds nothing
        continue;
      }
    }
    if (access == Access::Read) return std::optional<Connection>();
    return std::unexpected(writeError(file, connection.db, rc));
  }
  return std::unexpected(writeError(file, nullptr, SQLITE_CORRUPT));
}

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindBlob(sqlite3_stmt* stmt, int index, const void* data, std::size_t size) {
  // An empty blob must stay a blob, not NULL.
  if (size == 0) sqlite3_bind_zeroblob(stmt, index, 0);
  else sqlite3_bind_blob64(stmt, index, data, size, SQLITE_TRANSIENT);
}

// The stored value of `kind` under (domain, key), as bytes.
std::optional<std::string> read(const std::string& domain, const std::string& key, const char* kind) {
  auto opened = open(Access::Read);
  if (!opened || !*opened) return std::nullopt;
  sqlite3* db = (*opened)->db;
  Statement select;
  if (sqlite3_prepare_v2(db, "SELECT kind, value FROM defaults WHERE domain = ?1 AND key = ?2", -1, &select.stmt,
                         nullptr) != SQLITE_OK)
    return std::nullopt;
  bindText(select.stmt, 1, domain);
  bindText(select.stmt, 2, key);
  if (sqlite3_step(select.stmt) != SQLITE_ROW) return std::nullopt;
  const unsigned char* storedKind = sqlite3_column_text(select.stmt, 0);
  if (!storedKind || std::strcmp(reinterpret_cast<const char*>(storedKind), kind) != 0) return std::nullopt;
  const void* bytes = sqlite3_column_blob(select.stmt, 1);
  int size = sqlite3_column_bytes(select.stmt, 1);
  return std::string(static_cast<const char*>(bytes), bytes ? static_cast<std::size_t>(size) : 0);
}

// Runs one modifying statement with text parameters and, when given, a blob
// as the last one.
Result<void> modify(const char* sql, std::initializer_list<const std::string*> texts, const void* blob = nullptr,
                    std::size_t blobSize = 0, bool hasBlob = false, bool createFile = true) {
  if (!createFile && !pathExists(UserDefaults::databasePath())) return {};  // nothing to remove
  auto opened = open(Access::Write);
  if (!opened) return std::unexpected(opened.error());
  sqlite3* db = (*opened)->db;
  std::filesystem::path file = UserDefaults::databasePath();
  Statement statement;
  int rc = sqlite3_prepare_v2(db, sql, -1, &statement.stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(writeError(file, db, rc));
  int index = 1;
  for (const std::string* text : texts) bindText(statement.stmt, index++, *text);
  if (hasBlob) bindBlob(statement.stmt, index, blob, blobSize);
  rc = sqlite3_step(statement.stmt);
  if (rc != SQLITE_DONE) return std::unexpected(writeError(file, db, rc));
  return {};
}

constexpr const char* kUpsert =
    "INSERT INTO defaults (domain, key, kind, value) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT (domain, key) DO UPDATE SET kind = excluded.kind, value = excluded.value";

std::shared_ptr<UserDefaults>& standardObject() {
  static std::shared_ptr<UserDefaults> object;
  return object;
}

}  // namespace

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  auto& object = standardObject();
  if (!object) object = std::make_shared<UserDefaults>(standardDomainName());
  return object;
}

std::shared_ptr<UserDefaults> UserDefaults::initWithSuiteName(const std::string& suiteName) {
  // As on the platform: no suite for an empty name, the application's own
  // domain or the global domain.
  if (suiteName.empty() || suiteName == standardDomainName() || suiteName == "NSGlobalDomain") return nullptr;
  return std::make_shared<UserDefaults>(suiteName);
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
  auto bytes = read(domain_, key, kKindData);
  if (!bytes) return std::nullopt;
  return Data(bytes->begin(), bytes->end());
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  return read(domain_, key, kKindString);
}

Result<void> UserDefaults::setData(const Data& value, const std::string& key) {
  static const std::string kind = kKindData;
  return modify(kUpsert, {&domain_, &key, &kind}, value.data(), value.size(), true);
}

Result<void> UserDefaults::setString(const std::string& value, const std::string& key) {
  static const std::string kind = kKindString;
  return modify(kUpsert, {&domain_, &key, &kind}, value.data(), value.size(), true);
}

Result<void> UserDefaults::removeObjectForKey(const std::string& key) {
  return modify("DELETE FROM defaults WHERE domain = ?1 AND key = ?2", {&domain_, &key}, nullptr, 0, false, false);
}

Result<void> UserDefaults::removePersistentDomainForName(const std::string& domainName) {
  return modify("DELETE FROM defaults WHERE domain = ?1", {&domainName}, nullptr, 0, false, false);
}

std::filesystem::path UserDefaults::databasePath() {
  auto config = xdgDirectory(XdgDirectory::Config);
  if (!config) return {};
  return *config / "velquin" / "defaults.sqlite3";
}

void UserDefaults::resetForTesting() { standardObject().reset(); }

}  // namespace platform
