// One per-application rule: which Pinyin variant an application gets.
#pragma once

#include <string>

#include "model/mode.h"

namespace velquin {

struct Rule {
  std::string bundleID;  // fixed once the rule exists; identifies the application
  std::string name;      // display name; the rules are ordered by it
  Mode mode = Mode::simplified;

  // All three fields equal; texts compare as platform::textEquals does.
  friend bool operator==(const Rule& a, const Rule& b);
};

}  // namespace velquin
