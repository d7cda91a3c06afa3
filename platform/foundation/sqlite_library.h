// The SQLite functions the user defaults use, from the library opened on
// first use: only a start that reads or writes the defaults needs it.
#pragma once

#include <sqlite3.h>

#include <string>

namespace platform::detail {

#define VELQUIN_SQLITE_FUNCTIONS(X) \
  X(sqlite3_open_v2)                \
  X(sqlite3_close_v2)               \
  X(sqlite3_vfs_find)               \
  X(sqlite3_busy_timeout)           \
  X(sqlite3_extended_result_codes)  \
  X(sqlite3_db_config)              \
  X(sqlite3_file_control)           \
  X(sqlite3_exec)                   \
  X(sqlite3_prepare_v2)             \
  X(sqlite3_bind_blob64)            \
  X(sqlite3_bind_text)              \
  X(sqlite3_bind_zeroblob)          \
  X(sqlite3_step)                   \
  X(sqlite3_column_blob)            \
  X(sqlite3_column_bytes)           \
  X(sqlite3_column_text)            \
  X(sqlite3_finalize)               \
  X(sqlite3_wal_checkpoint_v2)      \
  X(sqlite3_errcode)                \
  X(sqlite3_errmsg)                 \
  X(sqlite3_errstr)                 \
  X(sqlite3_system_errno)           \
  X(sqlite3_sleep)

struct SqliteLibrary {
#define VELQUIN_SQLITE_MEMBER(name) decltype(&::name) name = nullptr;
  VELQUIN_SQLITE_FUNCTIONS(VELQUIN_SQLITE_MEMBER)
#undef VELQUIN_SQLITE_MEMBER
};

// SQLite, opened on the first call; nothing when it cannot be, and then
// sqliteError() says why.
const SqliteLibrary* sqlite();
const std::string& sqliteError();

}  // namespace platform::detail
