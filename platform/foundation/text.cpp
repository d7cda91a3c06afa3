/*
 * Checks and repairs UTF-8, tests texts for equality under NFC, and orders them by the default
 * locale's collation. Cheap answers come first: identical bytes settle a comparison, and pure
 * ASCII needs neither decoding nor normalizing. Otherwise textEquals compares the NFC forms, and
 * localizedStandardCompare asks the ordering collator, then textEquals, then the
 * identical-strength collator. Callers see no error when ICU is missing or fails: ordering falls
 * back to bytes, and equality holds for identical bytes only.
 */
#include "platform/foundation/text.h"

#include <unicode/utf8.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/foundation/icu_library.h"

namespace platform {

namespace {

using detail::IcuLibrary;

// The top bit survives the OR if any byte has it: "é" is C3 A9, which gives EB, so not ASCII.
// Empty text counts as ASCII.
bool isAscii(std::string_view text) {
  // No early exit: the loop vectorizes, and identifiers are short.
  unsigned char bits = 0;
  for (unsigned char c : text) bits |= c;
  return bits < 0x80;
}

int32_t length(std::string_view text) { return static_cast<int32_t>(text.size()); }

// Valid UTF-8 as UTF-16, ICU's own form; nothing when ICU fails.
std::optional<std::u16string> utf16(const IcuLibrary& icu, std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  // Measures only: without a buffer ICU puts the length in `needed` and reports
  // U_BUFFER_OVERFLOW_ERROR, which is expected here.
  icu.u_strFromUTF8(nullptr, 0, &needed, text.data(), length(text), &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  // ICU functions return at once when the status already holds a failure, so the overflow must be
  // cleared before the real call.
  status = U_ZERO_ERROR;
  icu.u_strFromUTF8(out.data(), needed, nullptr, text.data(), length(text), &status);
  // The buffer has no room for a terminating NUL; ICU reports that as a warning, which U_FAILURE
  // does not count.
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

// The way back from utf16, with the same two calls: measure, then fill.
std::optional<std::string> utf8(const IcuLibrary& icu, const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  const auto size = static_cast<int32_t>(text.size());
  icu.u_strToUTF8(nullptr, 0, &needed, text.data(), size, &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  icu.u_strToUTF8(out.data(), needed, nullptr, text.data(), size, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

// NFC form of valid UTF-8; nothing when ICU fails or is missing.
std::optional<std::string> nfc(std::string_view text) {
  const IcuLibrary* icu = detail::icu();
  if (!icu) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = icu->unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return std::nullopt;
  auto wide = utf16(*icu, text);
  if (!wide) return std::nullopt;
  const auto size = static_cast<int32_t>(wide->size());
  // Text already in NFC is returned as it came, which saves normalizing and converting back.
  if (icu->unorm2_isNormalized(normalizer, wide->data(), size, &status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  int32_t needed = icu->unorm2_normalize(normalizer, wide->data(), size, nullptr, 0, &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
  std::u16string normal(static_cast<std::size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  icu->unorm2_normalize(normalizer, wide->data(), size, normal.data(), needed, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return utf8(*icu, normal);
}

ComparisonResult fromOrder(int order) {
  return order < 0 ? ComparisonResult::OrderedAscending
                   : order > 0 ? ComparisonResult::OrderedDescending : ComparisonResult::OrderedSame;
}

// Bytes compare as unsigned, so valid UTF-8 sorts by code point: "Z" (5A) comes before "a" (61).
ComparisonResult bytewise(std::string_view a, std::string_view b) { return fromOrder(a.compare(b)); }

// The collators of the default locale, made once: the ordering one (numeric,
// tertiary) and its identical-strength copy for ties. None without ICU.
struct Collators {
  const IcuLibrary* icu = detail::icu();
  UCollator* ordering = nullptr;
  UCollator* identical = nullptr;

  Collators() {
    if (!icu) return;
    UErrorCode status = U_ZERO_ERROR;
    const char* locale = icu->uloc_getDefault();
    // "C"/"POSIX" environments map to en_US_POSIX, whose collation is plain
    // code-point order (all capitals before all small letters). That is no
    // user's locale; the root collation stands for "no preference".
    if (!locale || std::strcmp(locale, "en_US_POSIX") == 0) locale = "";
    ordering = icu->ucol_open(locale, &status);
    if (U_FAILURE(status) || !ordering) {
      release();
      return;
    }
    icu->ucol_setAttribute(ordering, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    icu->ucol_setStrength(ordering, UCOL_TERTIARY);
    // The clone takes over the locale and the numeric setting, so the two collators differ in
    // strength alone.
    if (U_SUCCESS(status)) identical = icu->ucol_clone(ordering, &status);
    if (identical) icu->ucol_setStrength(identical, UCOL_IDENTICAL);
    // Either both collators are kept or neither; without them localizedStandardCompare works
    // bytewise.
    if (U_FAILURE(status)) release();
  }
  ~Collators() { release(); }
  Collators(const Collators&) = delete;
  Collators& operator=(const Collators&) = delete;

  // Clears the pointers, because the destructor runs this again after a failed constructor body
  // has done so.
  void release() {
    if (ordering) icu->ucol_close(ordering);
    if (identical) icu->ucol_close(identical);
    ordering = identical = nullptr;
  }

  std::optional<UCollationResult> compare(UCollator* collator, std::string_view a, std::string_view b) const {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult order = icu->ucol_strcollUTF8(collator, a.data(), length(a), b.data(), length(b), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return order;
  }
};

const Collators& collators() {
  static const Collators instance;
  return instance;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  if (isAscii(text)) return true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t size = length(text);
  for (int32_t i = 0; i < size;) {
    UChar32 c;
    // U8_NEXT moves `i` past one character, or past an ill-formed sequence, and then makes `c`
    // negative.
    U8_NEXT(bytes, i, size, c);
    if (c < 0) return false;
  }
  return true;
}

std::string withInvalidUtf8Replaced(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  // Each maximal ill-formed subsequence becomes one U+FFFD, as ICU's
  // conversions do.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t size = length(text);
  std::string out;
  // A replacement takes three bytes, so a lone bad byte grows the text by two; the spare eight
  // cover four of those.
  out.reserve(text.size() + 8);
  for (int32_t i = 0; i < size;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, size, c);
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

// Canonically equal spellings match: "é" as C3 A9 equals "e" followed by the combining accent CC
// 81. Ill-formed text equals only its own exact bytes.
bool textEquals(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;  // ASCII is its own normal form
  if (!isValidUtf8(a) || !isValidUtf8(b)) return false;
  auto na = nfc(a), nb = nfc(b);
  if (!na || !nb) return false;
  return *na == *nb;
}

// Digits compare by value, so "file2" comes before "file10", which bytewise order would reverse.
ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b) {
  if (a == b) return ComparisonResult::OrderedSame;
  const Collators& c = collators();
  if (!c.ordering) return bytewise(a, b);
  auto order = c.compare(c.ordering, a, b);
  if (!order) return bytewise(a, b);
  if (*order != UCOL_EQUAL) return fromOrder(*order);
  // Equal to the collator: only identical texts are the same; otherwise the
  // tie is broken deterministically.
  if (textEquals(a, b)) return ComparisonResult::OrderedSame;
  if (c.identical) {
    // "file01" and "file1" tie in the ordering collator, as leading zeros do not count; identical
    // strength then looks at the code points and puts "file01" first.
    order = c.compare(c.identical, a, b);
    if (order && *order != UCOL_EQUAL) return fromOrder(*order);
  }
  // The texts differ in at least one byte by now, so this cannot give OrderedSame.
  return bytewise(a, b);
}

}  // namespace platform
