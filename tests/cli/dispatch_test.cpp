// The command-line dispatch in this process on the simulated desktop, where
// the system's answers can be injected and its calls counted.
#include <gmock/gmock.h>

#include "main/entry_point.h"
#include "platform/appkit/application.h"
#include "platform/appkit/status_bar.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"
#include "platform/workspace/workspace.h"
#include "tests/support/default_desktop.h"
#include "tests/support/fixtures.h"

namespace velquin::testing {
namespace {

// Calls the dispatch inside the test process, so the tests set, inspect and put back process-wide
// state: the argument list, the shared application, the status bar and the exit handler. The
// baseline rows prepare a refusal and the arguments, call dispatchCommandLine with both output
// streams captured, then compare the status, the number of system calls, the current source and
// the text. The application test queues its own end on the main queue before it calls
// runApplication, and collects the exit status through an injected handler.
struct BaselineCase {
  const char* name;
  const char* id;
  int refusal;  // a status the system answers every selection with; 0: none
  bool succeeds;
  // 0 where the outcome is settled without the system: the source is already current, or it is not
  // enabled.
  std::size_t systemCalls;
  const char* current;  // afterwards
  std::string err;
};
std::ostream& operator<<(std::ostream& out, const BaselineCase& c) { return out << c.name; }

class DispatchBaselineTest : public FreshDesktopTest, public ::testing::WithParamInterface<BaselineCase> {
 protected:
  void TearDown() override {
    platform::ProcessInfo::processInfo().setArguments({});
    FreshDesktopTest::TearDown();
  }
};

TEST_P(DispatchBaselineTest, SelectsThroughTheSystemOnlyWhenItHasTo) {
  const auto& c = GetParam();
  if (c.refusal) desktop().refuseSelections(c.refusal);
  // The trailing --list-sources is there to be ignored: if the listing ran as well, its lines
  // would appear in the captured output and break the comparison with err.
  platform::ProcessInfo::processInfo().setArguments({"velquin", "--select-baseline", c.id, "--list-sources"});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = dispatchCommandLine();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status == 0, c.succeeds) << status;
  EXPECT_EQ(desktop().selectCallCount(), c.systemCalls);
  EXPECT_EQ(desktop().currentInputSource()->id, c.current);
  // The streams are compared joined, so a row fixes the text but not the stream that carries it.
  // An empty err demands that both are empty.
  EXPECT_EQ(out + err, c.err);
  // A one-shot mode never starts the application.
  EXPECT_FALSE(platform::Application::sharedApplication().hasFinishedLaunching());
  EXPECT_TRUE(platform::StatusBar::systemStatusBar().statusItems().empty());
  EXPECT_TRUE(platform::Application::sharedApplication().windows().empty());
  EXPECT_EQ(platform::Workspace::sharedWorkspace().notificationCenter().observerCount(
                platform::NSWorkspaceDidActivateApplicationNotification),
            0u);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, DispatchBaselineTest,
    ::testing::Values(BaselineCase{"AlreadyCurrent", kABC, 0, true, 0, kABC, ""},
                      BaselineCase{"Enabled", kSimplified, 0, true, 1, kSimplified, ""},
                      BaselineCase{"NotEnabled", "com.apple.inputmethod.TCIM.Zhuyin", 0, false, 0, kABC,
                                   "输入法未启用：com.apple.inputmethod.TCIM.Zhuyin。请先在系统设置 → 键盘 → "
                                   "输入法中添加对应输入法。\n"},
                      BaselineCase{"SystemRefuses", kSimplified, -25, false, 1, kABC, "系统拒绝切换输入法（-25）。\n"},
                      // Nothing to ask the system, so nothing to refuse.
                      BaselineCase{"AlreadyCurrentWhileTheSystemRefuses", kABC, -25, true, 0, kABC, ""}),
    [](const auto& param) { return std::string(param.param.name); });

// No Dock icon and no application menu: the status item is the program's
// whole presence, from the start of the run.
class DispatchApplicationTest : public FreshDesktopTest {};

TEST_F(DispatchApplicationTest, TheApplicationRunsWithTheAccessoryActivationPolicy) {
  platform::ProcessInfo::processInfo().setArguments({"velquin"});
  std::vector<int> exits;
  platform::setExitHandlerForTesting([&](int status) { exits.push_back(status); });
  auto& application = platform::Application::sharedApplication();
  ASSERT_EQ(application.activationPolicy(), platform::Application::ActivationPolicy::Regular);
  // Stays empty if the queued block never runs, and the last comparison then fails.
  std::optional<platform::Application::ActivationPolicy> atLaunch;
  // Queued before runApplication, because the test's own code goes on only after the run has
  // ended. The block reads the policy during the run and then ends it.
  platform::MainQueue::main().asyncAfter(0.1, [&] {
    atLaunch = application.activationPolicy();
    application.terminate();
  });
  runApplication();
  // The handler refers to the local vector exits, so it is removed before that vector goes out of
  // scope.
  platform::setExitHandlerForTesting(nullptr);
  platform::ProcessInfo::processInfo().setArguments({});
  EXPECT_EQ(exits, std::vector<int>{0}) << "the run ended through terminate";
  EXPECT_EQ(atLaunch, platform::Application::ActivationPolicy::Accessory);
}

}  // namespace
}  // namespace velquin::testing
