// --minimized-regression in virtual time: Discord and WeChat switched with the
// settings window in the Dock, late overrides, a rapid switch and a pause.
#include <gmock/gmock.h>

#include <cmath>

#include <functional>
#include <set>

#include "tests/scripted/scripted_run.h"

namespace velquin::testing {
namespace {

using json = nlohmann::json;

std::set<std::string> keysOf(const json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// Indices of the checks whose "passed" is not true.
std::vector<std::size_t> failedChecks(const json& report) {
  std::vector<std::size_t> failed;
  for (std::size_t i = 0; i < report["checks"].size(); ++i)
    if (report["checks"][i]["passed"] != true) failed.push_back(i);
  return failed;
}

class MinimizedRegressionTest : public ScriptedRunTest {
 protected:
  AppDelegate& run() {
    auto& c = launch({"--minimized-regression"});
    advance(kRegressionRun.duration);
    return c;
  }
};

TEST_F(MinimizedRegressionTest, PassesWithOneRecordPerStepThenTheTwoScenarios) {
  auto& c = run();
  EXPECT_TRUE(terminated());
  EXPECT_EQ(c.exitStatus(), 0);
  const json r = report(kRegressionReport);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(keysOf(r), (std::set<std::string>{"checks", "passed", "version"}));
  EXPECT_EQ(r["version"], "1.0.0");
  EXPECT_EQ(r["passed"], true) << r.dump(2);
  ASSERT_EQ(r["checks"].size(), 8u) << r.dump(2);

  const std::set<std::string> stepKeys{"actual",        "app", "expected", "front", "lateOverrideInjected",
                                       "passed",        "windowMiniaturized"};
  const char* apps[] = {kDiscord, kWeChat, kDiscord, kWeChat, kDiscord, kWeChat};
  const bool lateOverride[] = {false, false, true, true, false, false};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const json& check = r["checks"][i];
    EXPECT_EQ(keysOf(check), stepKeys);
    const std::string expected = apps[i] == kDiscord ? kTraditional : kSimplified;
    EXPECT_EQ(check["app"], apps[i]);
    EXPECT_EQ(check["front"], apps[i]);
    EXPECT_EQ(check["expected"], expected);
    EXPECT_EQ(check["actual"], expected);
    EXPECT_EQ(check["lateOverrideInjected"], lateOverride[i]);
    EXPECT_EQ(check["windowMiniaturized"], true);
    EXPECT_EQ(check["passed"], true);
  }
  EXPECT_EQ(r["checks"][6],
            (json{{"scenario", "rapid-switch-no-focus-steal"}, {"front", kWeChat}, {"actual", kSimplified},
                  {"passed", true}}));
  // Discord has a traditional rule: simplified here shows nothing switched.
  EXPECT_EQ(r["checks"][7],
            (json{{"scenario", "paused-does-not-switch"}, {"front", kDiscord}, {"actual", kSimplified},
                  {"passed", true}}));
  EXPECT_TRUE(c.window->isMiniaturized()) << "the settings window is left in the Dock";
}

TEST_F(MinimizedRegressionTest, TheReportIsIndentedWithKeysSortedAtEveryLevel) {
  run();
  const std::string text = reportText(kRegressionReport).value_or("");
  EXPECT_EQ(text, report(kRegressionReport).dump(2) + "\n");
  EXPECT_LT(text.find("\"checks\""), text.find("\"passed\""));
  EXPECT_LT(text.rfind("\"passed\""), text.find("\"version\""));
  const auto step = text.find("{", text.find("\"checks\""));
  const auto stepEnd = text.find("}", step);
  std::vector<std::size_t> positions;
  for (const char* key : {"\"actual\"", "\"app\"", "\"expected\"", "\"front\"", "\"lateOverrideInjected\"",
                          "\"passed\"", "\"windowMiniaturized\""})
    positions.push_back(text.find(key, step));
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_LT(positions.back(), stepEnd);
}

TEST_F(MinimizedRegressionTest, ALateOverrideLandsAndThePipelinePutsItRight) {
  launch({"--minimized-regression"});
  // Step 2 brings Discord forward at 4.6 s; its override selects simplified at
  // 5.15 s; the pipeline's later attempts bring traditional back by 6.4 s.
  advance(5.2);
  EXPECT_EQ(frontBundleID(), kDiscord);
  EXPECT_EQ(currentSource(), kSimplified);
  advance(1.1);
  EXPECT_EQ(currentSource(), kTraditional);
  // Step 3 (WeChat, 6.4 s), overridden to traditional at 6.95 s.
  advance(0.7);
  EXPECT_EQ(frontBundleID(), kWeChat);
  EXPECT_EQ(currentSource(), kTraditional);
  advance(kRegressionRun.duration - 7.0);
  const json r = report(kRegressionReport);
  EXPECT_EQ(r["checks"][2]["passed"], true);
  EXPECT_EQ(r["checks"][3]["passed"], true);
}

// A fault injected into the desktop at `at` seconds and the checks it must fail.
struct RegressionFault {
  const char* name;
  double at;
  std::function<void(platform::Desktop&, AppDelegate&)> inject;
  std::vector<std::size_t> failing;
};
std::ostream& operator<<(std::ostream& out, const RegressionFault& fault) { return out << fault.name; }

class RegressionFaultTest : public MinimizedRegressionTest, public ::testing::WithParamInterface<RegressionFault> {};

TEST_P(RegressionFaultTest, FailsExactlyTheChecksTheFaultBreaks) {
  auto& c = launch({"--minimized-regression"});
  advance(GetParam().at);
  GetParam().inject(desktop(), c);
  advance(kRegressionRun.duration - GetParam().at);
  EXPECT_TRUE(terminated());
  EXPECT_EQ(c.exitStatus(), 0) << "the verdict is in the report, not in the exit status";
  const json r = report(kRegressionReport);
  ASSERT_EQ(r["checks"].size(), 8u) << r.dump(2);
  EXPECT_EQ(failedChecks(r), GetParam().failing) << r.dump(2);
  EXPECT_EQ(r["passed"], false);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RegressionFaultTest,
    ::testing::Values(
        // Discord overrides 1.5 s after it last came forward, the refresh's
        // hand-back at about 0.27 s: after the pipeline's last attempt and
        // before the check. In step 2 the injected override makes a second
        // refresh hand the focus back later, which moves Discord's own override
        // past the step; steps 0 and 4 are left wrong.
        RegressionFault{"LateOverrideAfterLastAttempt", 0,
                        [](platform::Desktop& d, AppDelegate&) {
                          d.overrideSourceAfterActivation(kDiscord, 1.5, kSimplified);
                        },
                        {0, 4}},
        // Restored from the Dock between check 0 (2.8 s) and check 1 (4.6 s).
        RegressionFault{"SettingsWindowRestored", 3.0,
                        [](platform::Desktop&, AppDelegate& c) { c.window->deminiaturize(); },
                        {1, 2, 3, 4, 5}},
        // Discord switches to traditional on its own soon after coming
        // forward: harmless while it has the traditional rule, but during the
        // pause it is exactly a switch that must not happen.
        RegressionFault{"SwitchWhilePaused", 0,
                        [](platform::Desktop& d, AppDelegate&) {
                          d.overrideSourceAfterActivation(kDiscord, 0.3, kTraditional);
                        },
                        {7}},
        // Nothing in front at check 0 (2.8 s): its "front" is empty.
        RegressionFault{"NothingInFront", 2.0, [](platform::Desktop& d, AppDelegate&) { d.clearFront(); }, {0}},
        // A refresh still in flight at the paused check (14.3 s): started at
        // 14.1 s, it has handed the focus back to Discord at 14.25 s and
        // verifies at 14.37 s; the source it selects is already current.
        RegressionFault{"RefreshInProgressWhilePaused", 14.1,
                        [](platform::Desktop&, AppDelegate& c) {
                          auto front = platform::Workspace::sharedWorkspace().frontmostApplication();
                          ASSERT_TRUE(front);
                          c.sessionSwitcher->refreshSession(kSimplified, *front, [](platform::Result<void>) {});
                          ASSERT_TRUE(c.sessionSwitcher->isRefreshing());
                        },
                        {7}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(MinimizedRegressionTest, KeepsItsRhythm) {
  recordScriptedActivations(true);  // WeChat's comes during Discord's refresh
  launch({"--minimized-regression"});
  advance(12.5);
  std::vector<std::pair<double, std::string>> rapid;
  for (const auto& landing : landings)
    if (landing.at > 11.5 && landing.at < 12.1) rapid.emplace_back(std::round(landing.at * 1000) / 1000, landing.bundleID);
  EXPECT_EQ(rapid, (std::vector<std::pair<double, std::string>>{{11.8, kDiscord}, {11.97, kWeChat}}));
  EXPECT_FALSE(reportExistsAt(kRegressionReport, 14.79));
  EXPECT_TRUE(reportExistsAt(kRegressionReport, 14.81)) << "0.5 s after the paused check";
}

TEST_F(MinimizedRegressionTest, APausedStoredConfigurationStillHoldsTheActivityWhileItDrives) {
  Configuration paused;
  paused.enabled = false;
  ASSERT_TRUE(Store().save(paused));
  auto& c = launch({"--minimized-regression"});
  const auto& activities = platform::ProcessInfo::processInfo().activities();
  ASSERT_EQ(activities.size(), 1u);
  for (double at : {1.0, 6.0, 13.0}) {
    advance(at - platform::MainQueue::main().now());
    EXPECT_EQ(c.monitoringActivity, activities[0]) << at;
    EXPECT_FALSE(activities[0]->ended) << at;
  }
  advance(14.0 - platform::MainQueue::main().now());
  EXPECT_TRUE(activities[0]->ended) << "the paused scenario ends it";
}

TEST_F(MinimizedRegressionTest, AStepWithoutAVerifiedSwitchFailsEvenWithTheRightSource) {
  launch({"--minimized-regression"});
  advance(2.9);  // step 1 (WeChat) began at 2.8
  // The program can no longer take the focus: the source is selected, but
  // the refresh never verifies that it took hold.
  desktop().setSelfActivationRefused(true);
  advance(4.5 - 2.9);
  desktop().setSelfActivationRefused(false);
  advance(kRegressionRun.duration - 4.5);
  const json check = report(kRegressionReport)["checks"][1];
  EXPECT_EQ(check["actual"], check["expected"]) << check.dump();
  EXPECT_EQ(check["front"], check["app"]);
  EXPECT_EQ(check["passed"], false);
  EXPECT_EQ(report(kRegressionReport)["checks"][2]["passed"], true) << "the next step is verified again";
}

TEST_F(MinimizedRegressionTest, ARestoredWindowFailsTheStepEvenWithTheRightSource) {
  auto& c = launch({"--minimized-regression"});
  advance(3.5);  // after WeChat's refresh: restored during one, the window would keep the focus
  c.window->deminiaturize();
  advance(kRegressionRun.duration - 3.5);
  const json check = report(kRegressionReport)["checks"][1];
  EXPECT_EQ(check["windowMiniaturized"], false);
  EXPECT_EQ(check["actual"], check["expected"]);
  EXPECT_EQ(check["front"], check["app"]);
  EXPECT_EQ(check["passed"], false);
}

TEST_F(MinimizedRegressionTest, NothingInFrontAtACheckIsReportedAsAnEmptyFront) {
  launch({"--minimized-regression"});
  advance(2.0);
  desktop().clearFront();
  advance(kRegressionRun.duration - 2.0);
  const json check = report(kRegressionReport)["checks"][0];
  EXPECT_EQ(check["front"], "");
  EXPECT_EQ(check["app"], kDiscord);
}

TEST_F(MinimizedRegressionTest, ALateOverrideLeftInPlaceIsWhatTheCheckReports) {
  desktop().overrideSourceAfterActivation(kDiscord, 1.5, kSimplified);
  run();
  const json check = report(kRegressionReport)["checks"][0];
  EXPECT_EQ(check["front"], kDiscord);
  EXPECT_EQ(check["expected"], kTraditional);
  EXPECT_EQ(check["actual"], kSimplified);
}

struct MissingApplications {
  std::vector<std::string> absent;
};
std::ostream& operator<<(std::ostream& out, const MissingApplications& m) {
  return out << ::testing::PrintToString(m.absent) << " not running";
}
class RegressionMissingApplicationsTest : public MinimizedRegressionTest,
                                          public ::testing::WithParamInterface<MissingApplications> {};

TEST_P(RegressionMissingApplicationsTest, StopsBeforeAnythingChanges) {
  installDesktop(defaultDesktopWithout(GetParam().absent));
  Configuration stored;
  stored.rules = {Rule{kWeChat, "微信", Mode::traditional}};
  ASSERT_TRUE(Store().save(stored));
  const auto bytes = storedBytes();

  ::testing::internal::CaptureStdout();
  auto& c = launch({"--minimized-regression"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Regression requires running Discord and WeChat\n");
  EXPECT_TRUE(terminated());
  EXPECT_NE(c.exitStatus(), 0);
  EXPECT_EQ(c.config, stored) << "the test configuration was never applied";
  ASSERT_TRUE(c.window);
  EXPECT_FALSE(c.window->isMiniaturized());
  EXPECT_EQ(frontBundleID(), kTerminal);
  EXPECT_EQ(currentSource(), kABC);
  EXPECT_EQ(storedBytes(), bytes);
  EXPECT_FALSE(std::filesystem::exists(reportPath(kRegressionReport)));
}

INSTANTIATE_TEST_SUITE_P(Desktops, RegressionMissingApplicationsTest,
                         ::testing::Values(MissingApplications{{kDiscord}}, MissingApplications{{kWeChat}},
                                           MissingApplications{{kDiscord, kWeChat}}));

}  // namespace
}  // namespace velquin::testing
