// Error rendering, process info and the exit hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/foundation/error.h"
#include "platform/foundation/process_info.h"

namespace platform {
namespace {

TEST(ErrorTest, DescriptionIsThePlatformRendering) {
  struct Case {
    Error error;
    const char* text;
  } cases[] = {
      {{"Velquin", 1, "输入法未启用"},
       "Error Domain=Velquin Code=1 \"输入法未启用\" UserInfo={NSLocalizedDescription=输入法未启用}"},
      {{"TIS", -50, "x"}, "Error Domain=TIS Code=-50 \"x\" UserInfo={NSLocalizedDescription=x}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.text);
  // The plain failure value converts to a Result of any type, here void, and carries domain, code
  // and text through unchanged.
  Result<void> failed = failure("Velquin", 2, "d");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (Error{"Velquin", 2, "d"}));
}

TEST(ProcessInfoTest, IdentifierActivitiesAndExitHook) {
  auto& info = ProcessInfo::processInfo();
  EXPECT_EQ(&info, &ProcessInfo::processInfo());
  EXPECT_EQ(info.processIdentifier(), getpid());
  // The object is shared by the whole process, so activities begun elsewhere would upset the count
  // of two below.
  info.resetForTesting();
  auto first = info.beginActivityWithOptions(0xFF, "monitoring");
  auto second = info.beginActivityWithOptions(1, "other");
  // Ending an activity only marks it: it stays in the list at its old index, so both remain
  // countable.
  info.endActivity(first);
  ASSERT_EQ(info.activities().size(), 2u);
  EXPECT_EQ(info.activities()[0], first);
  EXPECT_TRUE(first->ended);
  EXPECT_FALSE(second->ended);
  EXPECT_EQ(first->reason, "monitoring");
  EXPECT_EQ(first->options, 0xFFu);
  info.resetForTesting();
  EXPECT_TRUE(info.activities().empty());

  int status = -1;
  setExitHandlerForTesting([&](int s) { status = s; });
  exitProcess(3);
  // The handler captures the local status by reference, so it is removed before that goes away;
  // the death test below also needs exitProcess to really exit.
  setExitHandlerForTesting(nullptr);
  EXPECT_EQ(status, 3);
}

TEST(ProcessInfoDeathTest, ExitProcessEndsTheProcessWithItsStatus) {
  // The call runs in a child process, so the exit with 7 does not end the test run.
  EXPECT_EXIT(exitProcess(7), ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace platform
