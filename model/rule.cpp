/*
 * Compares two rules, testing the mode first so that differing modes skip both text comparisons.
 */
#include "model/rule.h"

#include "platform/foundation/text.h"

namespace velquin {

bool operator==(const Rule& a, const Rule& b) {
  return a.mode == b.mode && platform::textEquals(a.bundleID, b.bundleID) &&
         platform::textEquals(a.name, b.name);
}

}  // namespace velquin
