// Text comparison as the platform does it: equality up to canonical
// equivalence, and the locale-aware ordering of names shown in lists
// (localizedStandardCompare:), both with ICU.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Exact, case-sensitive equality in which canonically equivalent texts (composed
// and decomposed forms) count as equal. Invalid UTF-8 compares bytewise.
bool textEquals(std::string_view a, std::string_view b);

// Whether `text` is well-formed UTF-8, that is, text at all.
bool isValidUtf8(std::string_view text);
// `text` with each ill-formed UTF-8 sequence replaced by U+FFFD, for showing
// bytes from outside (a file name) as text.
std::string withInvalidUtf8Replaced(std::string_view text);

enum class ComparisonResult { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

// localizedStandardCompare: with the collator of the current locale, numeric
// ordering of digit runs; case and width differences only break ties; only
// identical texts compare as the same.
ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace platform
