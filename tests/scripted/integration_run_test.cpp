// --integration-test in virtual time: Terminal (or Safari) and Finder brought
// to the front in a fixed rhythm, the pipeline's own events reported.
#include <gmock/gmock.h>

#include <cmath>

#include "tests/scripted/scripted_run.h"

namespace velquin::testing {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

json event(const std::string& app, const std::string& expected, const std::string& actual) {
  return {{"actual", actual}, {"app", app}, {"expected", expected}};
}

class IntegrationRunTest : public ScriptedRunTest {
 protected:
  AppDelegate& run() {
    auto& c = launch({"--integration-test"});
    advance(kIntegrationRun.duration);
    return c;
  }
};

TEST_F(IntegrationRunTest, SwitchesForEachActivationAndReportsTheEventsInOrder) {
  auto& c = run();
  EXPECT_TRUE(terminated());
  EXPECT_EQ(c.exitStatus(), 0);
  const json expected = {
      {"events", json::array({event(kTerminal, kSimplified, kSimplified), event(kFinder, kTraditional, kTraditional),
                              event(kTerminal, kSimplified, kSimplified), event(kFinder, kSimplified, kSimplified)})},
      {"passed", true},
  };
  EXPECT_EQ(report(kIntegrationReport), expected);
}

TEST_F(IntegrationRunTest, KeepsItsRhythm) {
  desktop().activate(pidOf(kSafari));  // so that the activation at 0 changes the front
  recordScriptedActivations();
  launch({"--integration-test"});
  EXPECT_FALSE(reportExistsAt(kIntegrationReport, 4.59));
  EXPECT_TRUE(reportExistsAt(kIntegrationReport, 4.61)) << "0.4 s after the wrap-up";
  std::vector<std::pair<double, std::string>> seen;
  for (const auto& landing : landings) seen.emplace_back(std::round(landing.at * 1000) / 1000, landing.bundleID);
  EXPECT_EQ(seen, (std::vector<std::pair<double, std::string>>{
                      {0.0, kTerminal}, {1.0, kFinder}, {2.0, kTerminal}, {3.0, kFinder}, {4.2, kSafari}}));
}

TEST_F(IntegrationRunTest, TheReportIsIndentedWithKeysSortedAtEveryLevel) {
  run();
  const std::string text = reportText(kIntegrationReport).value_or("");
  EXPECT_EQ(text, report(kIntegrationReport).dump(2) + "\n");
  // Spelled out, so a writer that sorts nothing or indents nothing fails here
  // even if the parsed document is right.
  EXPECT_LT(text.find("\"events\""), text.find("\"passed\""));
  const auto first = text.find("\"actual\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, text.find("\"app\""));
  EXPECT_LT(text.find("\"app\""), text.find("\"expected\""));
  EXPECT_THAT(text, HasSubstr("\n    {\n      \"actual\": "));
}

TEST_F(IntegrationRunTest, SafariServesWhenTerminalIsNotRunning) {
  auto description = defaultDesktopWithout({kTerminal});
  installDesktop(description);
  desktop().activate(pidOf(kSafari));
  advance(0.1);
  run();
  const json events = report(kIntegrationReport)["events"];
  ASSERT_EQ(events.size(), 4u) << events.dump(2);
  EXPECT_EQ(events[0], event(kSafari, kSimplified, kSimplified));
  EXPECT_EQ(events[1], event(kFinder, kTraditional, kTraditional));
  EXPECT_EQ(events[2], event(kSafari, kSimplified, kSimplified));
  EXPECT_EQ(events[3], event(kFinder, kSimplified, kSimplified));
  EXPECT_EQ(report(kIntegrationReport)["passed"], true);
}

TEST_F(IntegrationRunTest, AnInputMethodThatNeverTakesHoldFailsTheRun) {
  // The program can never bring its sync window to the front, so no refresh
  // is verified and no event is recorded; the run still ends normally.
  desktop().setSelfActivationRefused(true);
  auto& c = run();
  EXPECT_EQ(report(kIntegrationReport), (json{{"events", json::array()}, {"passed", false}}));
  EXPECT_EQ(c.exitStatus(), 0) << "the verdict is in the report, not in the exit status";
  EXPECT_TRUE(terminated());
}

TEST_F(IntegrationRunTest, ASwitchThatNeverHappenedFailsTheRun) {
  // Finder's traditional source cannot be selected: its refresh fails at
  // once, the other three switches are verified.
  desktop().setInputSourceEnabled(kTraditional, false);
  run();
  const json r = report(kIntegrationReport);
  std::vector<std::string> apps;
  for (const auto& e : r["events"]) apps.push_back(e["app"]);
  EXPECT_EQ(apps, (std::vector<std::string>{kTerminal, kTerminal, kFinder})) << r.dump(2);
  EXPECT_EQ(r["passed"], false);
}

// The program cannot take the focus until `until`, so the refreshes before
// then fail and record nothing.
struct RefusedUntil {
  double until;
  std::vector<std::string> apps;  // of the recorded events
  bool passed;
};
std::ostream& operator<<(std::ostream& out, const RefusedUntil& p) { return out << "refused until " << p.until; }
class IntegrationEventCountTest : public IntegrationRunTest, public ::testing::WithParamInterface<RefusedUntil> {};

TEST_P(IntegrationEventCountTest, EveryActivationNeedsAVerifiedSwitch) {
  const auto& p = GetParam();
  desktop().setSelfActivationRefused(true);
  launch({"--integration-test"});
  advance(p.until);
  desktop().setSelfActivationRefused(false);
  advance(kIntegrationRun.duration - p.until);
  const json r = report(kIntegrationReport);
  std::vector<std::string> apps;
  for (const auto& e : r["events"]) {
    apps.push_back(e["app"]);
    EXPECT_EQ(e["actual"], e["expected"]);
  }
  EXPECT_EQ(apps, p.apps);
  EXPECT_EQ(r["passed"], p.passed);
}

INSTANTIATE_TEST_SUITE_P(Counts, IntegrationEventCountTest,
                         // Terminal's first switch was never verified: three good events are not enough.
                         ::testing::Values(RefusedUntil{1.0, {kFinder, kTerminal, kFinder}, false},
                                           RefusedUntil{2.0, {kTerminal, kFinder}, false}));

// An event appears in the record at `at`; only those recorded before the
// wrap-up at 4.2 s are reported. The event disagrees with itself, so reporting
// it would also turn the verdict.
struct LateEvent {
  double at;
  bool reported;
};
std::ostream& operator<<(std::ostream& out, const LateEvent& e) { return out << "event at " << e.at; }
class IntegrationEventCutOffTest : public IntegrationRunTest, public ::testing::WithParamInterface<LateEvent> {};

TEST_P(IntegrationEventCutOffTest, OnlyEventsBeforeTheWrapUpAreReported) {
  const auto [at, reported] = GetParam();
  auto& c = launch({"--integration-test"});
  advance(at);
  c.testEvents.push_back({{"app", "late"}, {"expected", kSimplified}, {"actual", kABC}});
  advance(kIntegrationRun.duration - at);
  const json r = report(kIntegrationReport);
  ASSERT_TRUE(r.is_object());
  ASSERT_EQ(r["events"].size(), reported ? 5u : 4u) << r.dump(2);
  EXPECT_EQ(r["events"].back()["app"] == "late", reported);
  EXPECT_EQ(r["passed"], !reported);
}

INSTANTIATE_TEST_SUITE_P(Times, IntegrationEventCutOffTest,
                         ::testing::Values(LateEvent{4.0, true}, LateEvent{4.4, false}));

struct MissingApplications {
  std::vector<std::string> absent;
  const char* message;
};
std::ostream& operator<<(std::ostream& out, const MissingApplications& m) {
  return out << ::testing::PrintToString(m.absent) << " not running";
}
class IntegrationMissingApplicationsTest : public IntegrationRunTest,
                                           public ::testing::WithParamInterface<MissingApplications> {};

TEST_P(IntegrationMissingApplicationsTest, StopsBeforeAnythingChanges) {
  auto description = defaultDesktopWithout(GetParam().absent);
  description.frontPID = description.applications.front().pid;
  installDesktop(description);
  Configuration stored;
  stored.rules = {Rule{kFinder, "Finder", Mode::simplified}};
  ASSERT_TRUE(Store().save(stored));
  const auto bytes = storedBytes();

  ::testing::internal::CaptureStdout();
  auto& c = launch({"--integration-test"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string(GetParam().message) + "\n");
  EXPECT_TRUE(terminated());
  EXPECT_NE(c.exitStatus(), 0);
  EXPECT_EQ(c.config, stored) << "the test rule was never applied";
  EXPECT_EQ(currentSource(), kABC);
  EXPECT_EQ(storedBytes(), bytes);
  EXPECT_FALSE(std::filesystem::exists(reportPath(kIntegrationReport)));
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, IntegrationMissingApplicationsTest,
    ::testing::Values(MissingApplications{{kFinder}, "Integration run requires running Finder"},
                      MissingApplications{{kTerminal, kSafari}, "Integration run requires running Terminal or Safari"}));

}  // namespace
}  // namespace velquin::testing
