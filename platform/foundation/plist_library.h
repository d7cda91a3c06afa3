// The libplist functions the bundles use, from the library opened on first
// use: only a start that reads an application's property list needs it.
#pragma once

#include <plist/plist.h>

namespace platform::detail {

#define VELQUIN_PLIST_FUNCTIONS(X) \
  X(plist_from_memory)             \
  X(plist_free)                    \
  X(plist_get_node_type)           \
  X(plist_dict_get_item)           \
  X(plist_dict_set_item)           \
  X(plist_get_string_ptr)          \
  X(plist_new_dict)                \
  X(plist_new_string)

struct PlistLibrary {
#define VELQUIN_PLIST_MEMBER(name) decltype(&::name) name = nullptr;
  VELQUIN_PLIST_FUNCTIONS(VELQUIN_PLIST_MEMBER)
#undef VELQUIN_PLIST_MEMBER
};

// libplist, opened on the first call; nothing when it cannot be, and then the
// reason is said once on standard error (no property list can be read).
const PlistLibrary* plist();

}  // namespace platform::detail
