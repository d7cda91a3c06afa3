// The few ICU functions the platform uses (collation, NFC, charset
// conversion), from libicuuc and libicui18n opened on first use: most starts
// of the program compare and convert no text that is not ASCII.
#pragma once

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <string>

namespace platform::detail {

// ICU renames every C function after its version (ucol_open is a macro for
// ucol_open_72); the names below expand the same way, so each resolves the
// symbol of the ICU the program was built with.
#define VELQUIN_ICU_UC_FUNCTIONS(X) \
  X(uloc_getDefault)                \
  X(unorm2_getNFCInstance)          \
  X(unorm2_isNormalized)            \
  X(unorm2_normalize)               \
  X(u_strFromUTF8)                  \
  X(u_strToUTF8)                    \
  X(ucnv_compareNames)              \
  X(ucnv_convert)
#define VELQUIN_ICU_I18N_FUNCTIONS(X) \
  X(ucol_open)                        \
  X(ucol_clone)                       \
  X(ucol_close)                       \
  X(ucol_setAttribute)                \
  X(ucol_setStrength)                 \
  X(ucol_strcollUTF8)

struct IcuLibrary {
#define VELQUIN_ICU_MEMBER(name) decltype(&::name) name = nullptr;
  VELQUIN_ICU_UC_FUNCTIONS(VELQUIN_ICU_MEMBER)
  VELQUIN_ICU_I18N_FUNCTIONS(VELQUIN_ICU_MEMBER)
#undef VELQUIN_ICU_MEMBER
};

// ICU, opened on the first call; nothing when it cannot be, and then the
// reason is said once on standard error (text is then compared byte by byte
// and left as it is).
const IcuLibrary* icu();

}  // namespace platform::detail
