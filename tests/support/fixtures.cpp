/*
 * Gives each test a new temporary home and then a reset platform, and undoes this in reverse: the
 * platform is reset while the home still exists, and only then is the home removed.
 */
#include "tests/support/fixtures.h"

#include "platform/dispatch/dispatch.h"
#include "platform/testing.h"

namespace velquin::testing {

void FreshDesktopTest::SetUp() {
  home = std::make_unique<TemporaryHome>();
  platform::resetForTesting();
}

void FreshDesktopTest::TearDown() {
  platform::resetForTesting();
  home.reset();
}

platform::Desktop& FreshDesktopTest::installDesktop(const platform::DesktopDescription& description) {
  platform::resetForTesting(description);
  return platform::Desktop::shared();
}

void FreshDesktopTest::advance(double seconds) { platform::MainQueue::main().advance(seconds); }

}  // namespace velquin::testing
