/*
 * Opens the two ICU libraries once per process and fills one table of function pointers from them;
 * callers get the table only when both libraries opened and every symbol was found.
 */
#include "platform/foundation/icu_library.h"

#include "platform/foundation/shared_library.h"

#include <cstdio>

namespace platform::detail {

namespace {

// Two levels, so that the argument is macro-expanded before it is quoted: ucol_open becomes a
// versioned symbol such as "ucol_open_72", not the bare name.
#define VELQUIN_ICU_QUOTE2(x) #x
#define VELQUIN_ICU_QUOTE(x) VELQUIN_ICU_QUOTE2(x)

struct LoadedIcu {
  SharedLibrary uc{"libicuuc.so." VELQUIN_ICU_QUOTE(U_ICU_VERSION_MAJOR_NUM)};
  SharedLibrary i18n{"libicui18n.so." VELQUIN_ICU_QUOTE(U_ICU_VERSION_MAJOR_NUM)};
  IcuLibrary functions;
  std::string error;

  LoadedIcu() {
#define VELQUIN_ICU_RESOLVE_UC(name) uc.resolve(functions.name, VELQUIN_ICU_QUOTE(name));
#define VELQUIN_ICU_RESOLVE_I18N(name) i18n.resolve(functions.name, VELQUIN_ICU_QUOTE(name));
    VELQUIN_ICU_UC_FUNCTIONS(VELQUIN_ICU_RESOLVE_UC)
    VELQUIN_ICU_I18N_FUNCTIONS(VELQUIN_ICU_RESOLVE_I18N)
    if (!uc.usable()) error = uc.error();
    else if (!i18n.usable()) error = i18n.error();
    if (!error.empty()) std::fprintf(stderr, "Velquin: %s\n", error.c_str());
  }
};

const LoadedIcu& loaded() {
  static const LoadedIcu instance;
  return instance;
}

}  // namespace

const IcuLibrary* icu() { return loaded().error.empty() ? &loaded().functions : nullptr; }

}  // namespace platform::detail
