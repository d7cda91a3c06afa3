// Text comparison as the platform does it: equality up to canonical
// equivalence, and the locale-aware ordering of names shown in lists
// (localizedStandardCompare:), both with ICU.
#pragma once

#include <string_view>

namespace platform {

// Exact, case-sensitive equality in which canonically equivalent texts (composed
// and decomposed forms) count as equal. Invalid UTF-8 compares bytewise.
bool textEquals(std::string_view a, std::string_view b);

enum class ComparisonResult { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

// localizedStandardCompare: with the collator of the current locale, numeric
// ordering of digit runs; case and width differences only break ties; only
// identical texts compare as the same.
ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace platform
