// User defaults over one SQLite file shared by every domain. One connection is
// kept between operations while the file at the path is still the one it
// opened and checked; a file that is new, replaced or changed from outside
// since is opened and checked again. Every write is checkpointed into the main
// file at once, so the file alone holds every value, as after a close. Values
// are never cached: another process's writes are seen at the next read.
#include "platform/foundation/user_defaults.h"

#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_errors.h"
#include "platform/foundation/file_manager.h"  // xdgDirectory
#include "platform/foundation/sqlite_library.h"

namespace platform {

namespace {

constexpr const char* kKindData = "data";
constexpr const char* kKindString = "string";
constexpr int kBusyTimeoutMs = 5000;
constexpr std::string_view kWriteFailure = "无法写入偏好设置文件";
constexpr std::string_view kReadFailure = "无法读取偏好设置文件";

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

// SQLite's functions; every caller runs after open() has loaded it.
const detail::SqliteLibrary& sqlite() { return *detail::sqlite(); }

// What is at the path, following symbolic links: 0 for a regular file,
// ENOENT when there is nothing (or a dangling link), else an errno saying why
// it cannot be used. SQLite must never be handed a FIFO or a device: opening
// one blocks, or reads without end.
int examine(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return errno == ENOTDIR ? ENOENT : errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  return S_ISREG(info.st_mode) ? 0 : EINVAL;
}

Error notRegular(std::string_view what, const std::filesystem::path& file, int err) {
  if (err == EINVAL)
    return Error{detail::kCocoaErrorDomain, 256, std::string(what) + " " + file.string() + "：不是普通文件"};
  return detail::fileError(what, file, err);
}

// SQLite's own open(2), kept while every file it opens goes through
// openRegularFileOnly.
sqlite3_syscall_ptr sqliteOpen = nullptr;

// Every file SQLite opens (the database, its -wal and -shm, their folder for
// syncing) is opened without blocking and must turn out to be a regular file
// or a folder. Checking the path beforehand leaves a gap in which it can be
// replaced by a FIFO, which blocks an open for reading until a writer comes;
// this checks the very file opened. Refused: -1 with errno EINVAL.
int openRegularFileOnly(const char* path, int flags, int mode) {
  int fd = reinterpret_cast<int (*)(const char*, int, int)>(sqliteOpen)(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return fd;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Puts openRegularFileOnly in place of the default VFS's open(2), once, before
// the first connection.
void openOnlyRegularFiles() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* vfs = sqlite().sqlite3_vfs_find(nullptr);
    if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall) return;
    sqliteOpen = vfs->xGetSystemCall(vfs, "open");
    if (!sqliteOpen) return;
    if (vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openRegularFileOnly)) != SQLITE_OK)
      sqliteOpen = nullptr;
  });
}

struct Connection {
  sqlite3* db = nullptr;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept : db(std::exchange(other.db, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      if (db) sqlite().sqlite3_close_v2(db);
      db = std::exchange(other.db, nullptr);
    }
    return *this;
  }
  ~Connection() {
    if (db) sqlite().sqlite3_close_v2(db);
  }
};

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() {
    if (stmt) sqlite().sqlite3_finalize(stmt);
  }
};

enum class Access { Read, Write };

// A failed read or write, in the OS's words where there are some, else SQLite's.
Error accessError(Access access, const std::filesystem::path& file, sqlite3* db, int rc) {
  const std::string_view what = access == Access::Read ? kReadFailure : kWriteFailure;
  const int primary = rc & 0xFF;
  // A lock held elsewhere past the busy timeout is SQLite's to describe; the
  // OS error left over from probing the lock would mislead.
  if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED) {
    if (int err = db ? sqlite().sqlite3_system_errno(db) : 0) return notRegular(what, file, err);
  }
  long code = primary == SQLITE_READONLY || primary == SQLITE_PERM ? 513 : access == Access::Read ? 256 : 512;
  const char* why = db && sqlite().sqlite3_errcode(db) != SQLITE_OK ? sqlite().sqlite3_errmsg(db) : sqlite().sqlite3_errstr(rc);
  return Error{detail::kCocoaErrorDomain, code, std::string(what) + " " + file.string() + "：" + why};
}

Error writeError(const std::filesystem::path& file, sqlite3* db, int rc) {
  return accessError(Access::Write, file, db, rc);
}

bool isDamage(int rc) {
  int primary = rc & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::mutex& noticeMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::string>& pendingNotice() {
  static std::optional<std::string> notice;
  return notice;
}

// Moves the file and its -wal/-shm siblings aside, keeping them together, and
// says so: one line on standard error now, and a notice for the program to
// show where the user looks.
bool moveAside(const std::filesystem::path& file) {
  std::filesystem::path target = damagedFileName(file, {"-wal", "-shm"});
  if (::rename(file.c_str(), target.c_str()) != 0) return false;
  for (const char* suffix : {"-wal", "-shm"}) {
    std::string sibling = file.string() + suffix;
    if (pathExists(sibling)) ::rename(sibling.c_str(), (target.string() + suffix).c_str());
  }
  std::fprintf(stderr, "velquin: the user defaults file %s is not a usable database; kept it as %s and started a fresh one.\n",
               file.c_str(), target.c_str());
  std::lock_guard lock(noticeMutex());
  pendingNotice() = "偏好设置文件 " + file.string() + " 已损坏，已移至 " + target.string() + "；已改用新的偏好设置文件。";
  return true;
}

// False only for a readable, non-empty file that does not start like an SQLite
// database ("SQLite format 3" and a NUL). Missing, empty and unreadable files
// are left to SQLite.
bool hasDatabaseHeader(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

// sqlite3_exec, retried while another connection holds the lock. Switching a
// new file to WAL mode can fail at once with SQLITE_BUSY, without the busy
// handler, while another process is setting up the same file.
int execPatiently(sqlite3* db, const char* sql) {
  constexpr int kPauseMs = 5;
  int rc = SQLITE_BUSY;
  for (int waited = 0; waited <= kBusyTimeoutMs; waited += kPauseMs) {
    rc = sqlite().sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) return rc;
    sqlite().sqlite3_sleep(kPauseMs);
  }
  return rc;
}

bool isWal(sqlite3* db) {
  Statement mode;
  if (sqlite().sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode.stmt, nullptr) != SQLITE_OK) return false;
  if (sqlite().sqlite3_step(mode.stmt) != SQLITE_ROW) return false;
  const unsigned char* name = sqlite().sqlite3_column_text(mode.stmt, 0);
  return name && std::strcmp(reinterpret_cast<const char*>(name), "wal") == 0;
}

// Checks an open connection: a usable database with our table. Gives an SQLite
// result code; SQLITE_NOTADB or SQLITE_CORRUPT mean the file is damaged.
int prepareDatabase(sqlite3* db, bool writable) {
  sqlite().sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite().sqlite3_extended_result_codes(db, 1);
  // Until the file has passed its check, closing must leave it and its -wal
  // exactly as found (no checkpoint into it, no deletion of the -wal), so a
  // damaged file is moved aside as it was.
  int on = 1, off = 0;
  sqlite().sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite().sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &on);
  Statement check;
  int rc = sqlite().sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check.stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite().sqlite3_step(check.stmt);
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
  const unsigned char* verdict = sqlite().sqlite3_column_text(check.stmt, 0);
  bool ok = verdict && std::strcmp(reinterpret_cast<const char*>(verdict), "ok") == 0;
  sqlite().sqlite3_finalize(std::exchange(check.stmt, nullptr));  // ends its read transaction
  if (!ok) return SQLITE_CORRUPT;
  sqlite().sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  sqlite().sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &off);
  if (!writable) return SQLITE_OK;
  if (!isWal(db)) {
    // A new file gets SQLite's largest page: the stored document (most of a
    // megabyte with many rules) is then a few pages rather than hundreds, and
    // each page costs a write, a log frame and its checksum, twice per save.
    // It applies only while the file is still empty; an existing file keeps
    // its page size.
    rc = sqlite().sqlite3_exec(db, "PRAGMA page_size=65536", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = execPatiently(db, "PRAGMA journal_mode=WAL");
    if (rc != SQLITE_OK) return rc;
  }
  // Every write is checkpointed into the main file at once, and the
  // checkpoint syncs the log before it copies and the file after; a sync at
  // each commit as well would add nothing but time.
  rc = sqlite().sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  return execPatiently(db, kSchema);
}

struct Opened {
  Connection connection;
  bool writable = true;
};

// Opens and checks the database. Nothing (without an error) for a read when
// there is no file, or the file was damaged and has been moved aside; an Error
// for anything else that keeps the read or write from being done, so that a
// file that cannot be read is never taken for one that holds nothing. A read
// leaves the file as it found it: no switch to WAL, no table created.
Result<std::optional<Opened>> open(const std::filesystem::path& file, Access access) {
  const std::string_view what = access == Access::Read ? kReadFailure : kWriteFailure;
  if (access == Access::Write) {
    if (int err = detail::makeDirectories(file.parent_path()))
      return std::unexpected(detail::fileError(kWriteFailure, file, err));
  }
  if (int err = examine(file); err == ENOENT) {
    if (access == Access::Read) return std::optional<Opened>();
  } else if (err) {
    return std::unexpected(notRegular(what, file, err));
  }

  if (!detail::sqlite())
    return std::unexpected(Error{detail::kCocoaErrorDomain, access == Access::Read ? 256 : 512,
                                 std::string(what) + " " + file.string() + "：" + detail::sqliteError()});
  openOnlyRegularFiles();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 0 && !hasDatabaseHeader(file)) {
      // Not a database at all: moved aside before SQLite touches it (SQLite
      // would otherwise take a stray -wal next to it for its own and delete it).
      if (!moveAside(file)) return std::unexpected(detail::fileError(what, file, errno));
      if (access == Access::Read) return std::optional<Opened>();
    }
    Connection connection;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (access == Access::Write ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite().sqlite3_open_v2(file.c_str(), &connection.db, flags, nullptr);
    bool writable = true;
    if (rc != SQLITE_OK && access == Access::Read) {
      // A file we may read but not write: read it as it is.
      sqlite().sqlite3_close_v2(connection.db);
      connection.db = nullptr;
      writable = false;
      rc = sqlite().sqlite3_open_v2(file.c_str(), &connection.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    writable = writable && access == Access::Write;
    if (rc == SQLITE_OK) rc = prepareDatabase(connection.db, writable);
    if (rc == SQLITE_OK) return std::optional<Opened>(Opened{std::move(connection), writable});
    if (isDamage(rc) && attempt == 0) {
      sqlite().sqlite3_close_v2(connection.db);
      connection.db = nullptr;
      if (moveAside(file)) {
        if (access == Access::Read) return std::optional<Opened>();  // a fresh store holds nothing
        continue;
      }
    }
    return std::unexpected(accessError(access, file, connection.db, rc));
  }
  return std::unexpected(accessError(access, file, nullptr, SQLITE_CORRUPT));
}

// What the file at a path looked like: which file it is, its size and its
// times. Any outside change to it, or a new file there, gives another stamp.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  bool operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

std::optional<FileStamp> stampOf(const std::filesystem::path& file) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// The connection kept between operations, and the stamp of its file when it
// was last checked or written through it.
class KeptConnection {
 public:
  KeptConnection() {
    // A connection must not cross fork(): the child would share the parent's
    // lock bookkeeping. It is closed first and opened again when next used.
    ::pthread_atfork(
        [] {
          auto& kept = KeptConnection::instance();
          std::lock_guard lock(kept.mutex_);
          kept.release();
        },
        nullptr, nullptr);
  }
  ~KeptConnection() { release(); }

  static KeptConnection& instance() {
    static KeptConnection kept;
    return kept;
  }
  std::mutex& mutex() { return mutex_; }

  // The connection for one operation on `file`: the kept one while it is still
  // good for `access`, else a new one, checked. The caller holds mutex().
  Result<sqlite3*> connect(const std::filesystem::path& file, Access access) {
    auto now = stampOf(file);
    if (connection_.db && file == file_ && now && now == stamp_ && (access == Access::Read || writable_))
      return connection_.db;
    release();
    auto opened = open(file, access);
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return nullptr;
    file_ = file;
    connection_ = std::move((*opened)->connection);
    writable_ = (*opened)->writable;
    stamp_ = stampOf(file);
    return connection_.db;
  }

  // After a write through the kept connection: moves it into the main file
  // and takes the file's new stamp as its own.
  void written() {
    if (!connection_.db) return;
    sqlite().sqlite3_wal_checkpoint_v2(connection_.db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    stamp_ = stampOf(file_);
  }

  // Closes the kept connection. When its file has changed, been replaced or
  // moved aside, the close leaves the files as they are: no checkpoint into
  // them, no deletion of a -wal that may now be another connection's.
  void release() {
    if (!connection_.db) return;
    auto now = stampOf(file_);
    if (!now || now != stamp_) {
      int on = 1;
      sqlite().sqlite3_db_config(connection_.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      sqlite().sqlite3_file_control(connection_.db, "main", SQLITE_FCNTL_PERSIST_WAL, &on);
    }
    connection_ = Connection();
    stamp_.reset();
  }

  // After an operation found the file damaged: the next one checks it again.
  void forgetIfDamaged(int rc) {
    if (isDamage(rc)) stamp_.reset();
  }

 private:
  std::mutex mutex_;
  std::filesystem::path file_;
  Connection connection_;
  bool writable_ = false;
  std::optional<FileStamp> stamp_;
};

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite().sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindBlob(sqlite3_stmt* stmt, int index, const void* data, std::size_t size) {
  // An empty blob must stay a blob, not NULL. The caller's bytes outlive the
  // statement's one step, so SQLite need not copy them (a document of many
  // rules is most of a megabyte).
  if (size == 0) sqlite().sqlite3_bind_zeroblob(stmt, index, 0);
  else sqlite().sqlite3_bind_blob64(stmt, index, data, size, SQLITE_STATIC);
}

// The stored value of `kind` under (domain, key), as bytes; nothing when
// there is none (no file, no table yet, no such key, a value of the other
// kind); an Error when it cannot be read.
Result<std::optional<std::string>> read(const std::string& domain, const std::string& key, const char* kind) {
  std::filesystem::path file = UserDefaults::databasePath();
  if (file.empty()) return std::optional<std::string>();
  auto& kept = KeptConnection::instance();
  std::lock_guard lock(kept.mutex());
  auto connected = kept.connect(file, Access::Read);
  if (!connected) return std::unexpected(connected.error());
  if (!*connected) return std::optional<std::string>();
  sqlite3* db = *connected;
  auto failed = [&](int rc) {
    Error error = accessError(Access::Read, file, db, rc);
    kept.forgetIfDamaged(rc);
    return std::unexpected(std::move(error));
  };
  Statement select;
  int rc = sqlite().sqlite3_prepare_v2(db, "SELECT kind, value FROM defaults WHERE domain = ?1 AND key = ?2", -1, &select.stmt,
                              nullptr);
  if (rc != SQLITE_OK) {
    // A database nothing has been written to through us yet holds nothing.
    if ((rc & 0xFF) == SQLITE_ERROR && std::string_view(sqlite().sqlite3_errmsg(db)).starts_with("no such table"))
      return std::optional<std::string>();
    return failed(rc);
  }
  bindText(select.stmt, 1, domain);
  bindText(select.stmt, 2, key);
  rc = sqlite().sqlite3_step(select.stmt);
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return failed(rc);
  const unsigned char* storedKind = sqlite().sqlite3_column_text(select.stmt, 0);
  if (!storedKind || std::strcmp(reinterpret_cast<const char*>(storedKind), kind) != 0)
    return std::optional<std::string>();
  const void* bytes = sqlite().sqlite3_column_blob(select.stmt, 1);
  int size = sqlite().sqlite3_column_bytes(select.stmt, 1);
  if (!bytes && size > 0) return failed(SQLITE_NOMEM);
  try {
    return std::optional<std::string>(std::in_place, static_cast<const char*>(bytes),
                                      bytes ? static_cast<std::size_t>(size) : 0);
  } catch (const std::bad_alloc&) {
    return failed(SQLITE_NOMEM);
  }
}

// Runs one modifying statement with text parameters and, when given, a blob
// as the last one.
Result<void> modify(const char* sql, std::initializer_list<const std::string*> texts, const void* blob = nullptr,
                    std::size_t blobSize = 0, bool hasBlob = false, bool createFile = true) {
  std::filesystem::path file = UserDefaults::databasePath();
  if (!createFile && !pathExists(file)) return {};  // nothing to remove
  if (file.empty())
    return std::unexpected(detail::fileError(kWriteFailure, "$XDG_CONFIG_HOME/velquin/defaults.sqlite3", ENOENT));
  auto& kept = KeptConnection::instance();
  std::lock_guard lock(kept.mutex());
  auto connected = kept.connect(file, Access::Write);
  if (!connected) return std::unexpected(connected.error());
  sqlite3* db = *connected;
  Statement statement;
  int rc = sqlite().sqlite3_prepare_v2(db, sql, -1, &statement.stmt, nullptr);
  if (rc == SQLITE_OK) {
    int index = 1;
    for (const std::string* text : texts) bindText(statement.stmt, index++, *text);
    if (hasBlob) bindBlob(statement.stmt, index, blob, blobSize);
    rc = sqlite().sqlite3_step(statement.stmt);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) {
    Error error = writeError(file, db, rc);
    kept.forgetIfDamaged(rc);
    return std::unexpected(std::move(error));
  }
  kept.written();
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

Result<std::optional<Data>> UserDefaults::readDataForKey(const std::string& key) const {
  auto bytes = read(domain_, key, kKindData);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::optional<Data>();
  try {
    return std::optional<Data>(std::in_place, (*bytes)->begin(), (*bytes)->end());
  } catch (const std::bad_alloc&) {
    return std::unexpected(detail::fileError(kReadFailure, databasePath(), ENOMEM));
  }
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
  auto bytes = readDataForKey(key);
  return bytes ? *bytes : std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  auto text = read(domain_, key, kKindString);
  return text ? *text : std::nullopt;
}

std::optional<std::string> UserDefaults::takeRecoveryNotice() {
  std::lock_guard lock(noticeMutex());
  return std::exchange(pendingNotice(), std::nullopt);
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

void UserDefaults::resetForTesting() {
  standardObject().reset();
  takeRecoveryNotice();
  auto& kept = KeptConnection::instance();
  std::lock_guard lock(kept.mutex());
  kept.release();
}

}  // namespace platform
