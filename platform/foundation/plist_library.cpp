/*
 * Opens libplist on the first call to plist() and resolves its functions into one table, handed
 * out only when all of them were found.
 */
#include "platform/foundation/plist_library.h"

#include <cstdio>

#include "platform/foundation/shared_library.h"

namespace platform::detail {

namespace {

struct LoadedPlist {
  // The soname of the libplist 2.x ABI the headers describe.
  SharedLibrary library{"libplist-2.0.so.3"};
  PlistLibrary functions;

  LoadedPlist() {
#define VELQUIN_PLIST_RESOLVE(name) library.resolve(functions.name, #name);
    VELQUIN_PLIST_FUNCTIONS(VELQUIN_PLIST_RESOLVE)
    if (!library.usable()) std::fprintf(stderr, "Velquin: %s\n", library.error().c_str());
  }
};

}  // namespace

const PlistLibrary* plist() {
  // The static keeps a failed attempt too, so later calls neither retry nor print again.
  static const LoadedPlist loaded;
  return loaded.library.usable() ? &loaded.functions : nullptr;
}

}  // namespace platform::detail
