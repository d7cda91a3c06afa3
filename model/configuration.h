// The program's whole persistent state: whether switching is on, the input
// source behind each Pinyin variant, and the per-application rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/mode.h"
#include "model/rule.h"
#include "platform/foundation/error.h"
#include "platform/foundation/user_defaults.h"
#include "platform/tis/default_sources.h"

namespace velquin {

struct Configuration {
  bool enabled = true;
  std::string simplifiedID = platform::defaultSimplifiedSourceID();
  std::string traditionalID = platform::defaultTraditionalSourceID();
  // Display order. Every operation that adds a rule keeps it sorted by name;
  // a list read from storage keeps its stored order, duplicates included.
  std::vector<Rule> rules;

  // The mode of the first rule for `bundleID`; simplified when none matches.
  Mode modeFor(std::string_view bundleID) const;
  // The input source that stands for `mode`.
  const std::string& sourceIDFor(Mode mode) const;

  // Replaces every rule for rule.bundleID with `rule`, then sorts.
  void upsertRule(Rule rule);
  // Both keep the order of the other rules. A position past the end is
  // ignored: callers only pass positions inside the list.
  void deleteRuleAt(std::size_t index);
  void setModeAt(std::size_t index, Mode mode);
  // Stable sort by name with the locale-aware comparison of names in lists.
  void sortRules();

  // The compact UTF-8 JSON document this configuration is stored as.
  platform::Result<platform::Data> encodeJSON() const;
  // Reads a document written by encodeJSON; any missing, null or mistyped
  // member fails the whole document with a description naming it.
  static platform::Result<Configuration> decodeJSON(std::span<const std::uint8_t> bytes);

  // Fields equal (texts as platform::textEquals), rules element by element.
  friend bool operator==(const Configuration& a, const Configuration& b);
};

}  // namespace velquin
