// Finding options in the process arguments: whole, exact, first occurrence,
// the program path included.
#include <gtest/gtest.h>

#include <ostream>

#include "main/arguments.h"
#include "platform/foundation/process_info.h"

namespace velquin {
namespace {

// Each row gives an argument list, the index expected for --opt and the argument expected after
// it. The one parameterized test installs the list in the shared ProcessInfo, then holds
// argumentIndex, hasArgument and argumentAfter against the row. That list is process-wide state,
// so TearDown empties it before the next row or suite runs.
struct ArgumentsCase {
  std::vector<std::string> arguments;
  std::optional<std::size_t> index;
  std::optional<std::string> after;
};

// Names the case by its argument list in test listings.
void PrintTo(const ArgumentsCase& c, std::ostream* out) {
  *out << "[";
  for (std::size_t i = 0; i < c.arguments.size(); ++i) *out << (i ? " " : "") << '"' << c.arguments[i] << '"';
  *out << "]";
}

class ArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {
 protected:
  void TearDown() override { platform::ProcessInfo::processInfo().setArguments({}); }
};

TEST_P(ArgumentsTest, FindsTheFirstExactOccurrenceAndTheArgumentAfterIt) {
  const auto& c = GetParam();
  platform::ProcessInfo::processInfo().setArguments(c.arguments);
  EXPECT_EQ(argumentIndex("--opt"), c.index);
  // Must be true for index 0 as well: {"--opt", "x"} is a hit, not an absent option.
  EXPECT_EQ(hasArgument("--opt"), c.index.has_value());
  const auto after = argumentAfter("--opt");
  // Absent and empty stay apart: {"velquin", "--opt"} must give no value, {"velquin", "--opt", ""}
  // must give an empty string. The result is copied into a std::string so that the two optionals
  // have the same type.
  EXPECT_EQ(after ? std::optional<std::string>(std::string(*after)) : std::nullopt, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ArgumentsTest,
    ::testing::Values(ArgumentsCase{{}, std::nullopt, std::nullopt},
                      ArgumentsCase{{"velquin"}, std::nullopt, std::nullopt},
                      ArgumentsCase{{"velquin", "--opt"}, 1, std::nullopt},
                      ArgumentsCase{{"velquin", "--opt", "x", "--opt", "y"}, 1, "x"},
                      ArgumentsCase{{"velquin", "--opt", ""}, 1, ""},
                      ArgumentsCase{{"velquin", "--opt", "--opt"}, 1, "--opt"},
                      // The program path is element 0 and is searched too.
                      ArgumentsCase{{"--opt", "x"}, 0, "x"},
                      ArgumentsCase{{"velquin", "--OPT", "--opt=x", "-opt", "--op", "--opt ", "opt"}, std::nullopt,
                                    std::nullopt}));

}  // namespace
}  // namespace velquin
