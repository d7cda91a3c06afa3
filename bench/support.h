// What the benchmarks share: a throw-away HOME so nothing touches the user's
// defaults or desktop state, and synthetic rule lists of a given size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/configuration.h"

namespace velquin::bench {

// `count` application names the way a user's rule list looks: mostly Latin
// names with mixed case and version numbers, about one in six Chinese, a few
// full-width forms and a few duplicates. The same seed gives the same names.
std::vector<std::string> applicationNames(std::size_t count, unsigned seed = 1);

// `count` rules for distinct bundle identifiers ("com.example.app<i>"), with
// names from applicationNames, in generation order (not sorted).
std::vector<Rule> syntheticRules(std::size_t count, unsigned seed = 1);

// A configuration holding syntheticRules(count), sorted as upsertRule keeps it.
Configuration sortedConfiguration(std::size_t count);

// The sample at fraction `p` (0.5: the median) of the sorted samples, the
// nearest rank; 0 for none.
double percentile(std::vector<double> samples, double p);

// The heap bytes the decoded configuration holds: its rule array and every
// text too long to be kept inside its string (allocator overhead not counted).
std::size_t decodedBytes(const Configuration& configuration);

}  // namespace velquin::bench
