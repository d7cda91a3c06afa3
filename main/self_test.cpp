// --self-test: the rule model and the store end to end on a throw-away suite
// that is erased only when every check held.
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "main/self_checks.h"
#include "model/configuration.h"
#include "model/store.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/uuid.h"

namespace velquin {

namespace {

int fail(const std::string& what) {
  std::cout << "FAIL: " << what << std::endl;
  return 1;
}

}  // namespace

int runSelfTest() {
  return runSelfTest([](std::shared_ptr<platform::UserDefaults> defaults) {
    return std::make_unique<Store>(std::move(defaults));
  });
}

// Returns 1 at the first check that fails. The checks build on one another, as the same `config`
// is carried from the rule operations into the save.
int runSelfTest(const StoreMaker& makeStore) {
  Configuration config;
  if (config.modeFor("unknown") != Mode::simplified) return fail("an application without a rule is not simplified");

  config.upsertRule(Rule{"example", "Example", Mode::traditional});
  if (config.modeFor("example") != Mode::traditional) return fail("an added rule is not used");

  config.upsertRule(Rule{"example", "Example", Mode::simplified});
  // Both rules have the identifier "example", so one must remain, not two.
  if (config.rules.size() != 1) return fail("updating a rule did not replace it");
  if (config.modeFor("example") != Mode::simplified) return fail("an updated rule is not used");

  config.rules.clear();
  if (config.modeFor("example") != Mode::simplified) return fail("a deleted rule is still used");

  // A random name keeps the run apart from real settings and from other runs.
  const std::string suiteName = "Velquin.tests." + platform::randomUUIDString();
  auto defaults = platform::UserDefaults::initWithSuiteName(suiteName);
  if (!defaults) return fail("no defaults suite " + suiteName);

  // The test keeps its own share of `defaults`, since the suite is erased through it at the end.
  std::unique_ptr<Store> store = makeStore(defaults);
  // The non-ASCII name takes UTF-8 text through the round trip, and traditional differs from the
  // default mode, so a mode lost in storage is noticed.
  config.upsertRule(Rule{"saved", "持久化", Mode::traditional});
  if (auto saved = store->save(config); !saved) return fail(saved.error().localizedDescription);
  auto loaded = store->load();
  if (!loaded) return fail(loaded.error().localizedDescription);
  // Compares the enabled flag, both source identifiers and the rules in order.
  if (*loaded != config) return fail("the loaded configuration differs from the saved one");

  // A suite that cannot be erased fails the test too, even though the round trip succeeded.
  if (auto erased = defaults->removePersistentDomainForName(suiteName); !erased) {
    return fail(erased.error().localizedDescription);
  }
  std::cout << "PASS: default simplified, add, update, delete, Codable and local persistence" << std::endl;
  return 0;
}

}  // namespace velquin
