// --select-session ID launched in this process on the simulated desktop, where
// faults can be injected and the exit is recorded instead of taken.
#include <gmock/gmock.h>

#include <functional>

#include "model/store.h"
#include "platform/appkit/application.h"
#include "platform/appkit/status_bar.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"
#include "switching/app_delegate.h"
#include "tests/support/default_desktop.h"
#include "tests/support/fixtures.h"

namespace velquin::testing {
namespace {

constexpr const char* kRefreshError = "输入会话刷新后输入源未保持，请重试。";

struct Exit {
  int status;
  double at;
};

class SelectSessionLaunchTest : public FreshDesktopTest {
 protected:
  void SetUp() override {
    FreshDesktopTest::SetUp();
    platform::setExitHandlerForTesting([this](int status) {
      // A real process ends at the first exit; later ones never happen.
      if (!exit) exit = Exit{status, platform::MainQueue::main().now()};
    });
  }
  void TearDown() override {
    platform::setExitHandlerForTesting(nullptr);
    platform::ProcessInfo::processInfo().setArguments({"velquin"});
    controller.reset();
    FreshDesktopTest::TearDown();
  }
  AppDelegate& launch(const std::string& sourceID) {
    platform::ProcessInfo::processInfo().setArguments({"velquin", "--select-session", sourceID});
    controller = AppDelegate::create();
    platform::Application::sharedApplication().setDelegate(controller);
    platform::Application::sharedApplication().finishLaunching();
    return *controller;
  }
  platform::pid_type pidOf(const std::string& bundleID) {
    for (const auto& app : desktop().runningApplications())
      if (app.bundleID == bundleID) return app.pid;
    return 0;
  }

  std::shared_ptr<AppDelegate> controller;
  std::optional<Exit> exit;
};

TEST_F(SelectSessionLaunchTest, AVerifiedRefreshReachesTheFrontApplicationAndNothingElseIsLaunched) {
  // A stored configuration that cannot be read would pause a normal launch
  // and set the status line's error.
  ASSERT_TRUE(platform::UserDefaults::standardUserDefaults()->setData({'{'}, std::string(Store::key)));
  auto& c = launch(kSimplified);
  EXPECT_FALSE(exit) << "the outcome waits for the refresh";
  advance(0.3);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_NEAR(exit->at, 0.27, 0.011);
  // An input method reaches the application only through the refresh.
  EXPECT_EQ(desktop().effectiveSourceID(pidOf("com.apple.Terminal")), kSimplified);

  EXPECT_FALSE(c.item);
  EXPECT_TRUE(platform::StatusBar::systemStatusBar().statusItems().empty());
  EXPECT_FALSE(c.window);
  EXPECT_FALSE(c.frontmostTimer);
  EXPECT_FALSE(c.monitoringActivity);
  EXPECT_EQ(c.lastError, "") << "the configuration was not loaded";
  EXPECT_TRUE(c.config.enabled);
}

struct RefreshFault {
  const char* name;
  double at;
  std::function<void(platform::Desktop&, platform::pid_type finder)> inject;
  int status;
  double exitAt;
  std::string out;
};
std::ostream& operator<<(std::ostream& out, const RefreshFault& f) { return out << f.name; }

std::string rendering(const std::string& domain, int code, const std::string& text) {
  return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + text +
         "\" UserInfo={NSLocalizedDescription=" + text + "}\n";
}

class SelectSessionFaultTest : public SelectSessionLaunchTest, public ::testing::WithParamInterface<RefreshFault> {};

TEST_P(SelectSessionFaultTest, EndsWithTheStatusTheOutcomeCalls) {
  const auto& f = GetParam();
  const auto finder = pidOf("com.apple.finder");
  if (f.at == 0) f.inject(desktop(), finder);
  ::testing::internal::CaptureStdout();
  launch(kSimplified);
  if (f.at > 0) {
    advance(f.at);
    f.inject(desktop(), finder);
  }
  if (f.exitAt > f.at) {
    advance(f.exitAt - f.at - 0.01);
    EXPECT_FALSE(exit) << "ended at " << exit->at;
  }
  advance(0.02);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, f.status);
  EXPECT_EQ(out, f.out);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SelectSessionFaultTest,
    ::testing::Values(
        // The sync window never becomes key: the source is right, but the
        // refresh cannot vouch for it.
        RefreshFault{"SelfActivationRefused", 0,
                     [](platform::Desktop& d, platform::pid_type) { d.setSelfActivationRefused(true); }, 1, 0.27,
                     rendering("Velquin", 2, kRefreshError)},
        RefreshFault{"SystemRefusesTheSelection", 0,
                     [](platform::Desktop& d, platform::pid_type) { d.refuseSelections(-25); }, 1, 0.0,
                     rendering("TIS", -25, "系统拒绝切换输入法（-25）。")},
        // A third application comes forward during the refresh, which ends
        // silently: only the time limit answers.
        RefreshFault{"ThirdApplicationDuringRefresh", 0.05,
                     [](platform::Desktop& d, platform::pid_type finder) { d.activate(finder); }, 2, 2.0, ""},
        RefreshFault{"AnotherApplicationAtVerification", 0.2,
                     [](platform::Desktop& d, platform::pid_type finder) { d.activate(finder); }, 2, 2.0, ""}),
    [](const auto& param) { return std::string(param.param.name); });

// Ending the application before the refresh has reported (SIGTERM goes through
// terminate) must not claim a verified switch.
TEST_F(SelectSessionLaunchTest, TerminatingBeforeTheOutcomeEndsWithNoOutcome) {
  auto& c = launch(kSimplified);
  advance(0.1);
  ASSERT_FALSE(exit);
  platform::Application::sharedApplication().terminate();
  EXPECT_EQ(c.exitStatus(), 2);
}

}  // namespace
}  // namespace velquin::testing
