// The self-test's own checks, in this process, given a store that is faulty in
// the way the check exists to catch: one that loses non-ASCII names.
#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <string>

#include "main/self_checks.h"
#include "model/store.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/home.h"

namespace velquin {
namespace {

// Saves faithfully; loads every rule name with its non-ASCII characters gone.
class DroppingStore : public Store {
 public:
  using Store::Store;
  platform::Result<Configuration> load() const override {
    auto loaded = Store::load();
    if (loaded) {
      for (Rule& rule : loaded->rules)
        std::erase_if(rule.name, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    return loaded;
  }
};

TEST(SelfTestChecksTest, AStoreThatDropsNonAsciiNamesFailsTheCheckAndLeavesItsSuite) {
  testing::TemporaryHome home;
  std::shared_ptr<platform::UserDefaults> suite;
  ::testing::internal::CaptureStdout();
  const int status = runSelfTest([&](std::shared_ptr<platform::UserDefaults> defaults) {
    suite = defaults;
    return std::make_unique<DroppingStore>(std::move(defaults));
  });
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "FAIL: the loaded configuration differs from the saved one\n");
  ASSERT_TRUE(suite);
  EXPECT_THAT(suite->domainName(), ::testing::StartsWith("Velquin.tests."));
  EXPECT_TRUE(suite->dataForKey(std::string(Store::key))) << "a failed run leaves its suite behind";
}

}  // namespace
}  // namespace velquin
