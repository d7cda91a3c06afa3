/*
 * Opens SQLite on first use and resolves its functions into one table; a failure prints nothing
 * here and is kept for sqliteError().
 */
#include "platform/foundation/sqlite_library.h"

#include "platform/foundation/shared_library.h"

namespace platform::detail {

namespace {

struct LoadedSqlite {
  // The soname of SQLite 3, the ABI the header describes.
  SharedLibrary library{"libsqlite3.so.0"};
  SqliteLibrary functions;

  LoadedSqlite() {
#define VELQUIN_SQLITE_RESOLVE(name) library.resolve(functions.name, #name);
    VELQUIN_SQLITE_FUNCTIONS(VELQUIN_SQLITE_RESOLVE)
  }
};

const LoadedSqlite& loaded() {
  static const LoadedSqlite instance;
  return instance;
}

}  // namespace

const SqliteLibrary* sqlite() { return loaded().library.usable() ? &loaded().functions : nullptr; }

// Goes through loaded(), so it opens the library itself when sqlite() has not been called yet.
const std::string& sqliteError() { return loaded().library.error(); }

}  // namespace platform::detail
