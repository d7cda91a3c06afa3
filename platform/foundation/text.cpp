#include "platform/foundation/text.h"

#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace platform {

namespace {

bool isAscii(std::string_view text) {
  // No early exit: the loop vectorizes, and identifiers are short.
  unsigned char bits = 0;
  for (unsigned char c : text) bits |= c;
  return bits < 0x80;
}

icu::StringPiece piece(std::string_view text) {
  return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

// NFC form of valid UTF-8; nothing when ICU fails.
std::optional<std::string> nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  if (normalizer->isNormalizedUTF8(piece(text), status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  normalizer->normalizeUTF8(0, piece(text), sink, nullptr, status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

ComparisonResult fromOrder(int order) {
  return order < 0 ? ComparisonResult::OrderedAscending
                   : order > 0 ? ComparisonResult::OrderedDescending : ComparisonResult::OrderedSame;
}

ComparisonResult bytewise(std::string_view a, std::string_view b) { return fromOrder(a.compare(b)); }

// The collators of the default locale, made once: the ordering one (numeric,
// tertiary) and its identical-strength copy for ties.
struct Collators {
  std::unique_ptr<icu::Collator> ordering;
  std::unique_ptr<icu::Collator> identical;

  Collators() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    // "C"/"POSIX" environments map to en_US_POSIX, whose collation is plain
    // code-point order (all capitals before all small letters). That is no
    // user's locale; the root collation stands for "no preference".
    if (std::strcmp(locale.getName(), "en_US_POSIX") == 0) locale = icu::Locale::getRoot();
    ordering.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !ordering) {
      ordering.reset();
      return;
    }
    ordering->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    ordering->setStrength(icu::Collator::TERTIARY);
    identical.reset(ordering->clone());
    if (identical) identical->setStrength(icu::Collator::IDENTICAL);
    if (U_FAILURE(status)) {
      ordering.reset();
      identical.reset();
    }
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
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string withInvalidUtf8Replaced(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  icu::UnicodeString::fromUTF8(piece(text)).toUTF8String(out);
  return out;
}

bool textEquals(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;  // ASCII is its own normal form
  if (!isValidUtf8(a) || !isValidUtf8(b)) return false;
  auto na = nfc(a), nb = nfc(b);
  if (!na || !nb) return false;
  return *na == *nb;
}

ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b) {
  if (a == b) return ComparisonResult::OrderedSame;
  const Collators& c = collators();
  if (!c.ordering) return bytewise(a, b);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult order = c.ordering->compareUTF8(piece(a), piece(b), status);
  if (U_FAILURE(status)) return bytewise(a, b);
  if (order != UCOL_EQUAL) return fromOrder(order);
  // Equal to the collator: only identical texts are the same; otherwise the
  // tie is broken deterministically.
  if (textEquals(a, b)) return ComparisonResult::OrderedSame;
  if (c.identical) {
    status = U_ZERO_ERROR;
    order = c.identical->compareUTF8(piece(a), piece(b), status);
    if (U_SUCCESS(status) && order != UCOL_EQUAL) return fromOrder(order);
  }
  return bytewise(a, b);
}

}  // namespace platform
