/*
 * Searches the process's recorded arguments from the front on every call, so replacing them
 * changes the next answer; both other lookups build on argumentIndex().
 */
#include "main/arguments.h"

#include "platform/foundation/process_info.h"

namespace velquin {

std::optional<std::size_t> argumentIndex(std::string_view option) {
  const auto& arguments = platform::ProcessInfo::processInfo().arguments();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == option) return i;
  }
  return std::nullopt;
}

bool hasArgument(std::string_view option) { return argumentIndex(option).has_value(); }

std::optional<std::string_view> argumentAfter(std::string_view option) {
  const auto& arguments = platform::ProcessInfo::processInfo().arguments();
  auto index = argumentIndex(option);
  // With {"velquin", "--x"}, index 1 + 1 equals the size 2, so a trailing option has no value.
  if (!index || *index + 1 >= arguments.size()) return std::nullopt;
  return arguments[*index + 1];
}

}  // namespace velquin
