#include "platform/foundation/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

using R = ComparisonResult;

TEST(TextEqualsTest, ExactUpToCanonicalEquivalence) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Safari", "Safari", true},
      {"safari", "Safari", false},              // case-sensitive
      {"caf\u00e9", "cafe\u0301", true},         // composed é vs e + combining acute
      {"\u1e69", "s\u0323\u0307", true},         // ṩ: reordered combining marks
      {"\uff21", "A", false},                    // full width is not canonical
      {"微信", "微信", true},
      {"\xff\xfe", "\xff\xfd", false},           // invalid UTF-8: bytewise
      {"\xff", "\xff", true},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(textEquals(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(LocalizedStandardCompareTest, Pairs) {
  struct Case {
    std::string a, b;
    R expected;
  } cases[] = {
      {"file9", "file10", R::OrderedAscending},  // digit runs are numbers
      {"A2", "a10", R::OrderedAscending},
      {"a10", "b", R::OrderedAscending},
      {"B", "a", R::OrderedDescending},          // case is not the first difference
      {"Example", "Example", R::OrderedSame},
      {"caf\u00e9", "cafe\u0301", R::OrderedSame},  // canonically equivalent = identical
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localizedStandardCompare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(static_cast<int>(localizedStandardCompare(c.b, c.a)), -static_cast<int>(c.expected)) << c.b << " vs " << c.a;
  }
}

TEST(LocalizedStandardCompareTest, CaseAndWidthOnlyBreakTies) {
  // Against a third text they sort alike; against each other they differ.
  struct Case {
    std::string a, b;
  } cases[] = {{"a", "A"}, {"\uff21", "A"}, {"file01", "file1"}, {"\xff", "\xfe"}};
  for (const auto& c : cases) {
    EXPECT_NE(localizedStandardCompare(c.a, c.b), R::OrderedSame) << c.a << " vs " << c.b;
    EXPECT_EQ(static_cast<int>(localizedStandardCompare(c.a, c.b)), -static_cast<int>(localizedStandardCompare(c.b, c.a)));
    for (const std::string& third : {std::string("B"), std::string("0")})
      EXPECT_EQ(localizedStandardCompare(c.a, third), localizedStandardCompare(c.b, third)) << c.a << " vs " << third;
  }
}

TEST(LocalizedStandardCompareTest, SortsNamesLikeTheRuleList) {
  auto less = [](const std::string& x, const std::string& y) {
    return localizedStandardCompare(x, y) == R::OrderedAscending;
  };
  std::vector<std::string> names = {"b", "a10", "A2"};
  std::sort(names.begin(), names.end(), less);
  EXPECT_EQ(names, (std::vector<std::string>{"A2", "a10", "b"}));

  // A strict weak order on many names: sorting is stable under reversal.
  std::vector<std::string> many;
  for (int i = 0; i < 2000; ++i) many.push_back((i % 3 ? "App " : "app ") + std::to_string(i % 700));
  auto sorted = many;
  std::sort(sorted.begin(), sorted.end(), less);
  std::reverse(many.begin(), many.end());
  std::sort(many.begin(), many.end(), less);
  EXPECT_EQ(many, sorted);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), less));
}

}  // namespace
}  // namespace platform
