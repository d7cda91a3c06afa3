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

void Configuration::upsertRule(Rule rule) {
  std::erase_if(rules, [&](const Rule& existing) {
    return platform::textEquals(existing.bundleID, rule.bundleID);
  });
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

void Configuration::sortRules() {
  std::ranges::stable_sort(rules, [](const Rule& a, const Rule& b) {
    return platform::localizedStandardCompare(a.name, b.name) ==
           platform::ComparisonResult::OrderedAscending;
  });
}

bool operator==(const Configuration& a, const Configuration& b) {
  return a.enabled == b.enabled && platform::textEquals(a.simplifiedID, b.simplifiedID) &&
         platform::textEquals(a.traditionalID, b.traditionalID) && a.rules == b.rules;
}

}  // namespace velquin
