// The two command-line argument tests. Options are whole arguments compared
// exactly; the program path (element 0) is part of the list.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace velquin {

// Position of the first argument equal to `option`, or nothing.
std::optional<std::size_t> argumentIndex(std::string_view option);
bool hasArgument(std::string_view option);
// The argument right after the first `option`, when there is one.
std::optional<std::string_view> argumentAfter(std::string_view option);

}  // namespace velquin
