#include "model/configuration.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/text.h"

namespace velquin {

Mode Configuration::modeFor(std::string_view bundleID) const {
  auto match = std::ranges::find_if(
      rules, [&](const Rule& rule) { return platform::textEquals(rule.bundleID, bundleID); });
  return match == rules.end() ? Mode::simplified : match->mode;
}

const std::string& Configuration::sourceIDFor(Mode mode) const {
  return mode == Mode::traditional ? traditionalID : simplifiedID;
}

namespace {

bool nameBefore(const Rule& a, const Rule& b) {
  return platform::localizedStandardCompare(a.name, b.name) == platform::ComparisonResult::OrderedAscending;
}

}  // namespace

void Configuration::upsertRule(Rule rule) {
  std::erase_if(rules, [&](const Rule& existing) {
    return platform::textEquals(existing.bundleID, rule.bundleID);
  });
  // The comparison is a strict weak order, so a stable sort leaves a list that
  // is already in order as it is and puts an appended rule after every rule
  // that does not sort after it. Placing it at that upper bound gives the same
  // list for O(n) comparisons instead of O(n log n); only a list read from
  // storage in another order needs the full sort.
  if (std::ranges::is_sorted(rules, nameBefore)) {
    auto position = std::ranges::upper_bound(rules, rule, nameBefore);
    rules.insert(position, std::move(rule));
    return;
  }
  rules.push_back(std::move(rule));
  sortRules();
}

void Configuration::deleteRuleAt(std::size_t index) {
  if (index >= rules.size()) return;
  rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
}

void Configuration::setModeAt(std::size_t index, Mode mode) {
  if (index >= rules.size()) return;
  rules[index].mode = mode;
}

void Configuration::sortRules() { std::ranges::stable_sort(rules, nameBefore); }

bool operator==(const Configuration& a, const Configuration& b) {
  return a.enabled == b.enabled && platform::textEquals(a.simplifiedID, b.simplifiedID) &&
         platform::textEquals(a.traditionalID, b.traditionalID) && a.rules == b.rules;
}

}  // namespace velquin
