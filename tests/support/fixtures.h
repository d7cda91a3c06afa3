// Test fixtures shared by the suites that run on the simulated desktop.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/desktop/desktop.h"
#include "tests/support/home.h"

namespace velquin::testing {

// A fresh simulated desktop in virtual time and a temporary HOME for each test.
class FreshDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Installs another desktop (and resets everything else) in place of the default.
  platform::Desktop& installDesktop(const platform::DesktopDescription& description);
  platform::Desktop& desktop() { return platform::Desktop::shared(); }
  // Advances virtual time.
  void advance(double seconds);

  std::unique_ptr<TemporaryHome> home;
};

}  // namespace velquin::testing
