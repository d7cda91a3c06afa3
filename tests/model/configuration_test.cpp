/*
 * Pins down how a Configuration finds, orders, edits and compares its rules. A bundle ID leads
 * through modeFor to a Mode, and sourceIDFor turns that into an input source ID; upsertRule,
 * sortRules, deleteRuleAt and setModeAt change the rules vector that modeFor searches. Only
 * upsertRule and sortRules put the rules into name order, with a stable sort. Assigning to rules
 * directly leaves them as given, which tests use to stand in for lists read from storage. Equality
 * of IDs and names follows canonical equivalence but keeps upper and lower case apart.
 */
#include "model/configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/text.h"

namespace velquin {
namespace {

// "café" composed (U+00E9) and decomposed (e + U+0301).
const std::string kComposed = "caf\u00e9";
// Six bytes against the five of kComposed. The two look alike but differ as byte strings, so
// mixing them shows whether a comparison works on text or on bytes.
const std::string kDecomposed = "cafe\u0301";

// Keeps list order and duplicates, so comparing the result checks positions and count too.
std::vector<std::string> bundleIDsOf(const std::vector<Rule>& rules) {
  std::vector<std::string> ids;
  for (const Rule& rule : rules) ids.push_back(rule.bundleID);
  return ids;
}

std::vector<std::string> bundleIDsOf(const Configuration& configuration) { return bundleIDsOf(configuration.rules); }

std::vector<std::string> namesOf(const Configuration& configuration) {
  std::vector<std::string> names;
  for (const Rule& rule : configuration.rules) names.push_back(rule.name);
  return names;
}

TEST(ConfigurationTest, DefaultsAreTheShippedSourcesWithSwitchingOn) {
  Configuration configuration;
  EXPECT_TRUE(configuration.enabled);
  EXPECT_EQ(configuration.simplifiedID, "com.apple.inputmethod.SCIM.ITABC");
  EXPECT_EQ(configuration.traditionalID, "com.apple.inputmethod.TCIM.Pinyin");
  EXPECT_TRUE(configuration.rules.empty());
  EXPECT_EQ(configuration.sourceIDFor(Mode::simplified), "com.apple.inputmethod.SCIM.ITABC");
  EXPECT_EQ(configuration.sourceIDFor(Mode::traditional), "com.apple.inputmethod.TCIM.Pinyin");
}

// The fallback is simplified, for an empty ID as well, and also when rules exist but none matches.
// The rule used here is traditional, so a match cannot be mistaken for the fallback.
TEST(ConfigurationTest, ApplicationsWithoutAMatchingRuleGetSimplified) {
  Configuration configuration;
  EXPECT_EQ(configuration.modeFor("unknown"), Mode::simplified);
  EXPECT_EQ(configuration.modeFor(""), Mode::simplified);
  configuration.rules = {{"com.apple.Safari", "Safari", Mode::traditional}};
  EXPECT_EQ(configuration.modeFor("com.apple.Terminal"), Mode::simplified);
  EXPECT_EQ(configuration.modeFor(""), Mode::simplified);
  EXPECT_EQ(configuration.modeFor("com.apple.Safari"), Mode::traditional);
  EXPECT_EQ(configuration.sourceIDFor(configuration.modeFor("com.apple.Safari")),
            "com.apple.inputmethod.TCIM.Pinyin");
}

// A stored list may hold duplicates, and the lookup then takes the one with the lower index.
// Swapping the two flips the answer, which shows that position decides and not the mode.
TEST(ConfigurationTest, LookupUsesTheFirstOfDuplicateRules) {
  Configuration configuration;
  configuration.rules = {{"com.example", "Example", Mode::traditional},
                         {"com.example", "Example", Mode::simplified}};
  EXPECT_EQ(configuration.modeFor("com.example"), Mode::traditional);
  std::swap(configuration.rules[0], configuration.rules[1]);
  EXPECT_EQ(configuration.modeFor("com.example"), Mode::simplified);
}

// IDs match up to canonical equivalence and no further: é as one or as two code points finds the
// rule, but É does not, so the lookup falls back to simplified.
TEST(ConfigurationTest, LookupMatchesCanonicallyEquivalentButNotCaseDifferingIDs) {
  Configuration configuration;
  configuration.rules = {{"com." + kComposed, "Café", Mode::traditional}};
  EXPECT_EQ(configuration.modeFor("com." + kDecomposed), Mode::traditional);
  EXPECT_EQ(configuration.modeFor("com.CAF\u00c9"), Mode::simplified);
}

TEST(ConfigurationTest, UpsertReplacesTheRuleForTheSameApplication) {
  Configuration configuration;
  configuration.upsertRule({"example", "Example", Mode::traditional});
  EXPECT_EQ(configuration.modeFor("example"), Mode::traditional);
  configuration.upsertRule({"example", "Example", Mode::simplified});
  ASSERT_EQ(configuration.rules.size(), 1u);
  EXPECT_EQ(configuration.modeFor("example"), Mode::simplified);

  // A decomposed spelling of the same identifier is the same application.
  configuration.upsertRule({"com." + kComposed, "Café", Mode::simplified});
  configuration.upsertRule({"com." + kDecomposed, "Café", Mode::traditional});
  // Two rules, not three: example, and a single one for both spellings. The later call decides the
  // mode.
  EXPECT_EQ(configuration.rules.size(), 2u);
  EXPECT_EQ(configuration.modeFor("com." + kComposed), Mode::traditional);
}

// Both dup rules must go, at index 0 and 2; replacing only the first would leave an old one
// behind. The new rule then sorts before Other by its name.
TEST(ConfigurationTest, UpsertCollapsesStoredDuplicatesIntoOneRule) {
  Configuration configuration;
  configuration.rules = {{"dup", "Dup", Mode::traditional},
                         {"other", "Other", Mode::simplified},
                         {"dup", "Dup", Mode::traditional}};
  configuration.upsertRule({"dup", "Dup", Mode::simplified});
  EXPECT_EQ(bundleIDsOf(configuration), (std::vector<std::string>{"dup", "other"}));
  EXPECT_EQ(configuration.modeFor("dup"), Mode::simplified);
}

TEST(ConfigurationTest, BundleIDsDifferingInCaseAreSeparateRules) {
  Configuration configuration;
  configuration.upsertRule({"com.example.app", "App", Mode::traditional});
  configuration.upsertRule({"com.Example.App", "App", Mode::simplified});
  ASSERT_EQ(configuration.rules.size(), 2u);
  EXPECT_EQ(configuration.modeFor("com.example.app"), Mode::traditional);
  EXPECT_EQ(configuration.modeFor("com.Example.App"), Mode::simplified);
}

struct OrderingCase {
  const char* description;
  std::vector<std::pair<std::string, std::string>> upserts;  // bundle ID, name
  std::vector<std::string> expectedBundleIDs;
};

TEST(ConfigurationTest, UpsertKeepsRulesInNameOrder) {
  // Take b, a10, A2: a and A count as equal at first, then 2 is less than 10 as a number, so A2
  // leads. Identical names tie, and since an upsert removes the old rule and appends the new one
  // before sorting, upserting one, two, one under the same name gives two, one.
  const std::vector<OrderingCase> cases = {
      {"case is ignored before digits compare", {{"b", "b"}, {"a10", "a10"}, {"A2", "A2"}}, {"A2", "a10", "b"}},
      {"digit runs compare by value",
       {{"100", "Item 100"}, {"10", "Item 10"}, {"9", "Item 9"}},
       {"9", "10", "100"}},
      {"full-width letters sort with their half-width forms",
       {{"c", "\uff43"}, {"b", "b"}, {"A", "\uff21"}},
       {"A", "b", "c"}},
      {"identical names keep insertion order, the newest last",
       {{"one", "Same"}, {"two", "Same"}, {"zero", "Same"}},
       {"one", "two", "zero"}},
      {"re-upserting under an identical name moves the rule behind its twins",
       {{"one", "Same"}, {"two", "Same"}, {"one", "Same"}},
       {"two", "one"}},
      {"a new name moves the rule to where that name sorts",
       {{"a", "Alpha"}, {"b", "Beta"}, {"g", "Gamma"}, {"b", "Zeta"}},
       {"a", "g", "b"}},
      {"only names are compared", {{"z.app", "Apple"}, {"a.app", "Zebra"}}, {"z.app", "a.app"}},
  };
  for (const OrderingCase& c : cases) {
    SCOPED_TRACE(c.description);
    Configuration configuration;
    for (const auto& [bundleID, name] : c.upserts) configuration.upsertRule({bundleID, name, Mode::simplified});
    EXPECT_EQ(bundleIDsOf(configuration), c.expectedBundleIDs);
  }
}

TEST(ConfigurationTest, IdenticalNamesKeepInsertionOrderInLongLists) {
  // Long enough that a sort that is not stable reorders equal names.
  const std::vector<std::string> names = {"Charlie", "Alpha", "Bravo"};
  Configuration configuration;
  std::vector<std::vector<std::string>> expected(names.size());
  for (int i = 0; i < 90; ++i) {
    // 7 leaves 1 when divided by 3, so the groups run 0, 1, 2, 0 and so on: each name gets 30 of
    // the 90 rules, never two in a row.
    const std::size_t group = static_cast<std::size_t>(i * 7 % 3);
    const std::string bundleID = "app" + std::to_string(i);
    configuration.upsertRule({bundleID, names[group], Mode::simplified});
    expected[group].push_back(bundleID);
  }
  std::vector<std::string> inOrder;
  // Group numbers in the alphabetical order of their names: Alpha is 1, Bravo 2, Charlie 0.
  for (std::size_t group : {1u, 2u, 0u}) inOrder.insert(inOrder.end(), expected[group].begin(), expected[group].end());
  EXPECT_EQ(bundleIDsOf(configuration), inOrder);
}

// A list read from storage in another order is sorted whole; rules with the
// same name keep their stored order among themselves. Past 16 rules an
// unstable sort reorders them.
TEST(ConfigurationTest, SortingAStoredUnsortedListIsStable) {
  const std::vector<std::string> names = {"Delta", "Alpha", "Charlie", "Bravo"};
  Configuration configuration;
  std::vector<std::vector<std::string>> expected(names.size());
  for (int i = 0; i < 64; ++i) {
    // i / 7 shifts the cycle by one after each seven rules: i = 5, 6, 7 give groups 1, 2, 0, where
    // a plain cycle of four would go on with 3. Equal names are thus not evenly spaced.
    const std::size_t group = static_cast<std::size_t>((i * 5 + i / 7) % 4);
    const std::string bundleID = "app" + std::to_string(i);
    // Appended directly, since upsertRule would sort on each call and leave sortRules nothing to
    // do.
    configuration.rules.push_back({bundleID, names[group], Mode::simplified});
    expected[group].push_back(bundleID);
  }
  configuration.sortRules();
  std::vector<std::string> inOrder;
  for (std::size_t group : {1u, 3u, 2u, 0u}) inOrder.insert(inOrder.end(), expected[group].begin(), expected[group].end());
  EXPECT_EQ(bundleIDsOf(configuration), inOrder);
}

// Names that differ only in case or width must not count as ties: insertion order would then
// decide, and the two lists would differ. Which name comes first is left open; both directions
// only have to agree.
TEST(ConfigurationTest, NamesDifferingOnlyInCaseOrWidthGetOneFixedOrder) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"a", "A"}, {"\uff21pp", "App"}, {"app2", "APP2"}};
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(first + " / " + second);
    Configuration forward;
    forward.upsertRule({"1", first, Mode::simplified});
    forward.upsertRule({"2", second, Mode::simplified});
    forward.upsertRule({"3", "Zed", Mode::simplified});
    Configuration backward;
    backward.upsertRule({"3", "Zed", Mode::simplified});
    backward.upsertRule({"2", second, Mode::simplified});
    backward.upsertRule({"1", first, Mode::simplified});
    EXPECT_EQ(namesOf(forward), namesOf(backward));
    EXPECT_EQ(namesOf(forward).back(), "Zed");
  }
}

// Finding a place for the new rule is not enough when the list is unsorted: c, a plus b must
// become a, b, c, so the rules already there are sorted too.
TEST(ConfigurationTest, UpsertSortsAListReadInAnotherOrder) {
  Configuration configuration;
  configuration.rules = {{"c", "Charlie", Mode::simplified}, {"a", "Alpha", Mode::traditional}};
  configuration.upsertRule({"b", "Bravo", Mode::simplified});
  EXPECT_EQ(bundleIDsOf(configuration), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(configuration.modeFor("a"), Mode::traditional);
}

// upsertRule as it is defined: remove, append, stable sort by name.
std::vector<Rule> upsertedByDefinition(std::vector<Rule> rules, const Rule& rule) {
  // Removes each rule with an equivalent ID, not just the first, which is what collapses stored
  // duplicates.
  std::erase_if(rules, [&](const Rule& r) { return platform::textEquals(r.bundleID, rule.bundleID); });
  rules.push_back(rule);
  // True only for strictly ascending names. Returning true for equal ones would break the strict
  // weak ordering that std::stable_sort requires.
  std::stable_sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) {
    return platform::localizedStandardCompare(a.name, b.name) == platform::ComparisonResult::OrderedAscending;
  });
  return rules;
}

TEST(ConfigurationTest, UpsertGivesTheListOfRemoveAppendAndStableSort) {
  // Names full of near-ties: case, width, digit runs, identical twins and
  // canonically equivalent spellings, so any misplaced insertion point shows.
  const std::vector<std::string> names = {"a", "A", "\uff41", "a2", "a10", "A10", "a010", "b", "B", "Same",
                                          "Same", kComposed, kDecomposed, "CAF\u00c9", "微信", "微 信", "", "Zed"};
  // The fixed seed gives the same draws on each run, so a failing step can be reproduced. The
  // generator is not restarted for the second round, which goes on with the numbers that follow.
  std::mt19937 random(11);
  for (const bool startUnsorted : {false, true}) {
    SCOPED_TRACE(startUnsorted ? "from stored lists in another order" : "from an empty list");
    Configuration configuration;
    if (startUnsorted) {
      // Out of name order and with id1 twice, so the first upsert has to sort, and the first one
      // for id1 has to remove two rules.
      configuration.rules = {{"id3", "Zed", Mode::simplified}, {"id1", "a10", Mode::simplified},
                             {"id4", "A", Mode::traditional}, {"id1", "b", Mode::simplified}};
    }
    for (int step = 0; step < 400; ++step) {
      // As if read back from storage in another order.
      if (startUnsorted && step % 50 == 49) std::ranges::reverse(configuration.rules);
      // Twelve IDs over 400 steps make replacements frequent. A braced list is evaluated from left
      // to right, so the draws go to ID, name and mode in a fixed order.
      const Rule rule{"id" + std::to_string(random() % 12), names[random() % names.size()],
                      random() % 2 ? Mode::simplified : Mode::traditional};
      // Computed before upsertRule changes the list, so both start from the same rules.
      const std::vector<Rule> expected = upsertedByDefinition(configuration.rules, rule);
      configuration.upsertRule(rule);
      // ASSERT rather than EXPECT, because the next step builds on this list and one misplaced
      // rule could cause a run of further failures.
      ASSERT_EQ(bundleIDsOf(configuration), bundleIDsOf(expected)) << "step " << step;
      ASSERT_EQ(configuration.rules, expected) << "step " << step;
    }
  }
}

TEST(ConfigurationTest, DeletingAndChangingModeKeepTheOrder) {
  // Deliberately not in name order: neither operation may sort.
  Configuration configuration;
  configuration.rules = {{"c", "Charlie", Mode::simplified},
                         {"a", "Alpha", Mode::simplified},
                         {"b", "Bravo", Mode::simplified}};
  configuration.setModeAt(2, Mode::traditional);
  EXPECT_EQ(bundleIDsOf(configuration), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(configuration.rules[2], (Rule{"b", "Bravo", Mode::traditional}));
  EXPECT_EQ(configuration.modeFor("c"), Mode::simplified);

  // Positions refer to the current list: once index 1 is gone, b has moved from 2 to 1, while c is
  // still at 0.
  configuration.deleteRuleAt(1);
  EXPECT_EQ(bundleIDsOf(configuration), (std::vector<std::string>{"c", "b"}));
  configuration.deleteRuleAt(0);
  EXPECT_EQ(bundleIDsOf(configuration), (std::vector<std::string>{"b"}));
}

TEST(ConfigurationTest, PositionsPastTheEndChangeNothing) {
  Configuration configuration;
  configuration.rules = {{"a", "Alpha", Mode::simplified}};
  const Configuration before = configuration;
  // 1 equals the size, so it is the first position past the end. Both calls must ignore it and
  // leave the last rule, at 0, alone.
  configuration.deleteRuleAt(1);
  configuration.setModeAt(1, Mode::traditional);
  EXPECT_EQ(configuration.rules, before.rules);
  EXPECT_EQ(configuration.rules[0].mode, Mode::simplified);
}

TEST(ConfigurationTest, EqualityComparesEveryFieldAndTheRulesInOrder) {
  Configuration base;
  base.rules = {{"com.tencent.xinWeChat", "微信", Mode::traditional}, {"fr.example.cafe", kComposed, Mode::simplified}};

  struct EqualityCase {
    const char* description;
    // A plain function pointer, to which a lambda converts only if it captures nothing.
    // kDecomposed can still be used inside because it lives at namespace scope.
    void (*change)(Configuration&);
    bool equal;
  };
  const std::vector<EqualityCase> cases = {
      {"unchanged", [](Configuration&) {}, true},
      {"rule name in decomposed form", [](Configuration& c) { c.rules[1].name = kDecomposed; }, true},
      {"rule name differing in case", [](Configuration& c) { c.rules[1].name = "CAF\u00c9"; }, false},
      {"switching paused", [](Configuration& c) { c.enabled = false; }, false},
      {"other simplified source", [](Configuration& c) { c.simplifiedID = "com.apple.keylayout.ABC"; }, false},
      {"other traditional source", [](Configuration& c) { c.traditionalID = "com.apple.keylayout.ABC"; }, false},
      {"source ID differing in case", [](Configuration& c) { c.simplifiedID = "com.apple.inputmethod.scim.itabc"; }, false},
      {"rule mode", [](Configuration& c) { c.rules[0].mode = Mode::simplified; }, false},
      {"rule name", [](Configuration& c) { c.rules[0].name = "WeChat"; }, false},
      {"rule bundle ID", [](Configuration& c) { c.rules[1].bundleID = "fr.example.Cafe"; }, false},
      {"rules swapped", [](Configuration& c) { std::swap(c.rules[0], c.rules[1]); }, false},
      {"one rule fewer", [](Configuration& c) { c.rules.pop_back(); }, false},
      {"one rule more", [](Configuration& c) { c.rules.push_back(c.rules[0]); }, false},
  };
  for (const EqualityCase& c : cases) {
    SCOPED_TRACE(c.description);
    // A fresh copy for each case, so changes do not add up. Comparing both ways round checks that
    // equality is symmetric.
    Configuration other = base;
    c.change(other);
    EXPECT_EQ(other == base, c.equal);
    EXPECT_EQ(base == other, c.equal);
  }
}

// Covers a source ID, a bundle ID and a name at once; traditionalID keeps its default on both
// sides. The last check compares two Rule values directly, without the Configuration around them.
TEST(ConfigurationTest, CanonicallyEquivalentTextsAreEqual) {
  Configuration composed;
  composed.simplifiedID = "im." + kComposed;
  composed.rules = {{"com." + kComposed, kComposed, Mode::traditional}};
  Configuration decomposed;
  decomposed.simplifiedID = "im." + kDecomposed;
  decomposed.rules = {{"com." + kDecomposed, kDecomposed, Mode::traditional}};
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(composed.rules[0], decomposed.rules[0]);
}

}  // namespace
}  // namespace velquin
