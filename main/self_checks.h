// The two built-in self-checks. Each prints one line on standard output and
// returns the process exit status.
#pragma once

#include <functional>
#include <memory>

#include "model/store.h"
#include "platform/foundation/user_defaults.h"

namespace velquin {

// Proves the network denial: a loopback connect must fail with EPERM.
int runPrivacyTest();
// The rule model and the store end to end, on a throw-away defaults suite.
int runSelfTest();
// The same with the store made by `makeStore` over the suite: the seam by
// which the self-test's own checks are shown to catch a faulty store.
using StoreMaker = std::function<std::unique_ptr<Store>(std::shared_ptr<platform::UserDefaults>)>;
int runSelfTest(const StoreMaker& makeStore);

}  // namespace velquin
