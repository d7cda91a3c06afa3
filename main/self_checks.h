// The two built-in self-checks. Each prints one line on standard output and
// returns the process exit status.
#pragma once

namespace velquin {

// Proves the network denial: a loopback connect must fail with EPERM.
int runPrivacyTest();
// The rule model and the store end to end, on a throw-away defaults suite.
int runSelfTest();

}  // namespace velquin
