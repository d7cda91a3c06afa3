// A launched controller on a fresh simulated desktop in virtual time, with the
// activation notifications the desktop posted recorded, so that a test can see
// when a refresh brought this program to the front and handed the focus back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/configuration.h"
#include "model/store.h"
#include "platform/appkit/application.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/user_defaults.h"
#include "platform/workspace/workspace.h"
#include "switching/app_delegate.h"
#include "tests/support/default_desktop.h"
#include "tests/support/fixtures.h"

namespace velquin::testing {

// The activation notification follows an activation after this latency.
inline constexpr double kLatency = 0.02;

class ControllerTest : public FreshDesktopTest {
 protected:
  struct Activation {
    double at;  // when the notification was delivered
    platform::pid_type pid;
  };

  void SetUp() override {
    FreshDesktopTest::SetUp();
    platform::ProcessInfo::processInfo().setArguments({"velquin"});
    platform::setExitHandlerForTesting([this](int status) { exits.push_back(status); });
    ASSERT_EQ(desktop().activationNotificationLatency(), kLatency) << "the times below assume it";
  }

  void TearDown() override {
    controller.reset();
    platform::setExitHandlerForTesting(nullptr);
    platform::ProcessInfo::processInfo().setArguments({});
    FreshDesktopTest::TearDown();
  }

  // What the user saved in an earlier run.
  static void storeConfiguration(const Configuration& configuration) {
    Store store;
    ASSERT_TRUE(store.save(configuration));
  }
  static Configuration withTraditionalFinder() {
    Configuration configuration;
    configuration.upsertRule(Rule{kFinder, "Finder", Mode::traditional});
    return configuration;
  }
  static std::optional<platform::Data> storedBytes(const std::string& key = std::string(Store::key)) {
    return platform::UserDefaults::standardUserDefaults()->dataForKey(key);
  }

  // Launches the controller with `arguments` after the program path.
  void start(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), "velquin");
    platform::ProcessInfo::processInfo().setArguments(std::move(arguments));
    controller = AppDelegate::create();
    auto& application = platform::Application::sharedApplication();
    application.setDelegate(controller);
    application.finishLaunching();
    recordActivations();
  }

  // A normal launch, then time for everything the launch scheduled: the
  // settings window comes to the front and the launch's attempts run out.
  void launch() {
    start();
    advance(kSettle);
    activations.clear();
  }

  void recordActivations() {
    platform::Workspace::sharedWorkspace().notificationCenter().addObserver(
        platform::NSWorkspaceDidActivateApplicationNotification, [this](const platform::Notification& n) {
          auto found = n.userInfo.find(platform::NSWorkspaceApplicationKey);
          if (found == n.userInfo.end()) return;
          if (const auto* app = std::any_cast<platform::RunningApplication>(&found->second))
            activations.push_back({now(), app->processIdentifier()});
        });
  }

  static double now() { return platform::MainQueue::main().now(); }

  platform::RunningApplication app(const std::string& bundleID) {
    auto apps = platform::RunningApplication::runningApplicationsWithBundleIdentifier(bundleID);
    EXPECT_EQ(apps.size(), 1u) << bundleID;
    return apps.front();
  }
  platform::pid_type pidOf(const std::string& bundleID) { return app(bundleID).processIdentifier(); }
  platform::pid_type ownPID() const { return platform::ProcessInfo::processInfo().processIdentifier(); }

  // The user brings an application to the front; later times are measured
  // from here.
  void activate(const std::string& bundleID) { activatePID(pidOf(bundleID)); }
  void activatePID(platform::pid_type pid) {
    ASSERT_TRUE(desktop().activate(pid));
    markNow();
  }
  // Later times are measured from now.
  void markNow() { mark = now(); }
  // Advances virtual time to `seconds` after the last activate().
  void runUntil(double seconds) {
    const double target = mark + seconds;
    ASSERT_GE(target, now()) << "the test's times must grow";
    advance(target - now());
  }

  // What the user would type with in that application.
  std::string typingIn(const std::string& bundleID) { return desktop().effectiveSourceID(pidOf(bundleID)); }
  std::string current() { return desktop().currentInputSource()->id.value_or(""); }

  // When this program was activated, relative to the last activate() and from
  // `since` on. Once the settings window is up, only a refresh activates it.
  std::vector<double> selfActivations(double since = -1e9) const {
    std::vector<double> times;
    for (const auto& a : activations)
      if (a.pid == ownPID() && a.at - mark >= since) times.push_back(a.at - mark);
    return times;
  }
  // Which applications were activated from `since` (after the last activate()) on.
  std::vector<platform::pid_type> activatedPIDsSince(double since) const {
    std::vector<platform::pid_type> pids;
    for (const auto& a : activations)
      if (a.at >= mark + since) pids.push_back(a.pid);
    return pids;
  }

  std::vector<std::string> eventApps() const {
    std::vector<std::string> apps;
    for (const auto& event : controller->testEvents) apps.push_back(event.at("app"));
    return apps;
  }

  // After a normal launch: the window is up and the launch's attempts ran out.
  static constexpr double kSettle = 1.5;

  std::shared_ptr<AppDelegate> controller;
  std::vector<Activation> activations;
  std::vector<int> exits;
  double mark = 0;
};

}  // namespace velquin::testing
