// What both scripted runs share: the user's stored configuration and input
// source survive them, the option that wins, and the report file.
#include <gmock/gmock.h>

#include <cstdlib>
#include <functional>
#include <fstream>

#include "platform/testing.h"
#include "tests/scripted/scripted_run.h"
#include "tests/support/home.h"

namespace velquin::testing {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Rules that would defeat both runs if they stayed in force: Finder and
// Discord simplified, WeChat and Terminal traditional.
Configuration hostileConfiguration(bool enabled) {
  Configuration config;
  config.enabled = enabled;
  // The regression run expects the traditional source for Discord and the simplified one for
  // WeChat. These rules ask for the reverse, so a run that let them act would read the wrong
  // source at its checks and report a failure.
  config.rules = {Rule{kDiscord, "Old Discord", Mode::simplified}, Rule{kFinder, "Finder", Mode::simplified},
                  Rule{kTerminal, "Terminal", Mode::traditional}, Rule{kWeChat, "微信", Mode::traditional}};
  return config;
}

// The order matters: the output operator for StoredCase uses the numeric value as an index into
// its list of names. Paused is 1 and prints as "paused", so a new enumerator needs a name at the
// same position.
enum class Stored { Enabled, Paused, Unreadable };

struct StoredCase {
  ScriptedRun run;
  Stored stored;
};
std::ostream& operator<<(std::ostream& out, const StoredCase& c) {
  const char* names[] = {"enabled", "paused", "unreadable"};
  return out << c.run << " " << names[static_cast<int>(c.stored)];
}

class StoredStateTest : public ScriptedRunTest, public ::testing::WithParamInterface<StoredCase> {};

// Puts a document in the user's defaults before the launch, lets the run finish in virtual time,
// then compares the defaults, the source, the front application and the configuration in memory
// with what was there at the start.
TEST_P(StoredStateTest, TheRunPassesInMemoryAndLeavesTheUserAsItFoundThem) {
  const auto [run, kind] = GetParam();
  // For Unreadable this configuration is built but not saved, and the expectations below do not
  // use it.
  const Configuration stored = hostileConfiguration(kind == Stored::Enabled);
  if (kind == Stored::Unreadable) {
    // Starts paused on the defaults; the bytes must survive for the user.
    ASSERT_TRUE(platform::UserDefaults::standardUserDefaults()->setData({'{', '"'}, std::string(Store::key)));
  } else {
    ASSERT_TRUE(Store().save(stored));
  }
  // Taken after the document is stored and before the launch, as the baseline. Comparing raw bytes
  // is stricter than comparing loaded configurations: a rewrite that decodes to the same rules but
  // is laid out differently would fail too.
  const auto bytes = storedBytes();
  // Without this, two missing values would compare equal after the run and the test would pass
  // with nothing stored.
  ASSERT_TRUE(bytes);

  auto& c = launch({run.option});
  advance(run.duration);
  EXPECT_EQ(report(run.reportFile)["passed"], true) << reportText(run.reportFile).value_or("");
  EXPECT_EQ(c.exitStatus(), 0);
  EXPECT_EQ(storedBytes(), bytes) << "the stored configuration is never written";
  EXPECT_EQ(currentSource(), kABC) << "the source current at the start is selected again";
  EXPECT_EQ(frontBundleID(), kTerminal) << "the application in front at the start is brought back";
  // Bytes that cannot be decoded leave the launch on the defaults, which have no rules, hence the
  // empty list. Rules are compared alone because the enabled flag may differ from the stored one:
  // see the next expectation.
  EXPECT_EQ(c.config.rules, kind == Stored::Unreadable ? std::vector<Rule>{} : stored.rules)
      << "the configuration of the launch is back in memory";
  // This holds for the Enabled case as well: true stays in the defaults, as the reload below
  // shows, while the copy in memory reads false.
  EXPECT_FALSE(c.config.enabled) << "switching stays off in memory after the restore";
  if (kind != Stored::Unreadable) {
    auto loaded = Store().load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, StoredStateTest,
                         ::testing::Values(StoredCase{kIntegrationRun, Stored::Enabled},
                                           StoredCase{kIntegrationRun, Stored::Paused},
                                           StoredCase{kIntegrationRun, Stored::Unreadable},
                                           StoredCase{kRegressionRun, Stored::Enabled},
                                           StoredCase{kRegressionRun, Stored::Paused},
                                           StoredCase{kRegressionRun, Stored::Unreadable}));

class BothOptionsTest : public ScriptedRunTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(BothOptionsTest, OnlyTheRegressionRunStarts) {
  auto& c = launch(GetParam());
  advance(kRegressionRun.duration);
  EXPECT_EQ(report(kRegressionReport)["passed"], true);
  EXPECT_FALSE(fs::exists(reportPath(kIntegrationReport)));
  EXPECT_EQ(c.exitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, BothOptionsTest,
                         ::testing::Values(std::vector<std::string>{"--integration-test", "--minimized-regression"},
                                           std::vector<std::string>{"--minimized-regression", "--integration-test"}));

// Whichever application is in front at the start (or none), the run passes
// and the front one is brought back at the end; with none, the run's last
// activation stays in front.
struct StartFront {
  ScriptedRun run;
  const char* front;  // nullptr: nothing in front
  // Equal to `front` when there is one to restore. With nullptr it is the application the run
  // itself activates last: Finder for the integration run, Discord for the regression run, whose
  // final scenario is the paused one.
  const char* frontAtEnd;
};
std::ostream& operator<<(std::ostream& out, const StartFront& c) {
  // Streaming a null `const char*` is undefined, so the empty case needs a word of its own.
  return out << c.run << " from " << (c.front ? c.front : "nothing");
}

class StartFrontTest : public ScriptedRunTest, public ::testing::WithParamInterface<StartFront> {};

TEST_P(StartFrontTest, PassesAndBringsTheSavedFrontApplicationBack) {
  const auto& p = GetParam();
  // The front application has to be set before the launch, because the run saves what it finds in
  // front when it starts.
  if (p.front) {
    desktop().activate(pidOf(p.front));
  } else {
    desktop().clearFront();
  }
  advance(0.1);
  auto& c = launch({p.run.option});
  // The time is relative to the launch. The clock already stands at 0.1 s, so a regression run is
  // followed to 15.6 s, not cut short at 15.5 s.
  advance(p.run.duration);
  EXPECT_EQ(report(p.run.reportFile)["passed"], true) << reportText(p.run.reportFile).value_or("");
  EXPECT_EQ(c.exitStatus(), 0);
  EXPECT_EQ(frontBundleID(), p.frontAtEnd);
}

INSTANTIATE_TEST_SUITE_P(Fronts, StartFrontTest,
                         ::testing::Values(StartFront{kIntegrationRun, nullptr, kFinder},
                                           StartFront{kIntegrationRun, kFinder, kFinder},
                                           StartFront{kIntegrationRun, kSafari, kSafari},
                                           StartFront{kIntegrationRun, kDiscord, kDiscord},
                                           StartFront{kRegressionRun, nullptr, kDiscord},
                                           StartFront{kRegressionRun, kDiscord, kDiscord},
                                           StartFront{kRegressionRun, kWeChat, kWeChat},
                                           StartFront{kRegressionRun, kFinder, kFinder}));

// The pipeline follows the front application through the activation
// notification and the front-application timer alike, so a desktop that posts
// late or never still passes both runs. "Late" stays under 0.12 s: the
// refresh hands the focus back 0.12 s before it verifies, and a notification
// of that hand-back arriving after the verification reads as a new change.
struct DesktopVariation {
  const char* name;
  ScriptedRun run;
  std::function<void(platform::Desktop&)> apply;
};
std::ostream& operator<<(std::ostream& out, const DesktopVariation& v) { return out << v.run << " " << v.name; }

class DesktopVariationTest : public ScriptedRunTest, public ::testing::WithParamInterface<DesktopVariation> {};

TEST_P(DesktopVariationTest, TheRunStillPasses) {
  // Applied before the launch, so that starting up happens under the variation too, not just the
  // steps that follow.
  GetParam().apply(desktop());
  auto& c = launch({GetParam().run.option});
  advance(GetParam().run.duration);
  EXPECT_EQ(report(GetParam().run.reportFile)["passed"], true) << reportText(GetParam().run.reportFile).value_or("");
  EXPECT_EQ(c.exitStatus(), 0);
}

const auto kNoNotifications = [](platform::Desktop& d) { d.loseActivationNotifications(1000); };
// For a hand-back at time t the notification arrives at t + 0.1 and the verification comes at t +
// 0.12, which leaves 0.02 s. Raising the latency to 0.12 or more would break that order.
const auto kLateNotifications = [](platform::Desktop& d) { d.setActivationNotificationLatency(0.1); };
const auto kNoMainScreen = [](platform::Desktop& d) { d.setMainScreenVisibleFrame(std::nullopt); };

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopVariationTest,
                         ::testing::Values(DesktopVariation{"NoNotifications", kIntegrationRun, kNoNotifications},
                                           DesktopVariation{"LateNotifications", kIntegrationRun, kLateNotifications},
                                           DesktopVariation{"NoMainScreen", kIntegrationRun, kNoMainScreen},
                                           DesktopVariation{"NoNotifications", kRegressionRun, kNoNotifications},
                                           DesktopVariation{"LateNotifications", kRegressionRun, kLateNotifications},
                                           DesktopVariation{"NoMainScreen", kRegressionRun, kNoMainScreen}));

class ReportFileTest : public ScriptedRunTest, public ::testing::WithParamInterface<ScriptedRun> {};

TEST_P(ReportFileTest, AnEarlierReportIsReplacedWhole) {
  const auto run = GetParam();
  // An output stream does not create missing directories; without this the stale report would
  // silently not be written and the test would prove nothing.
  fs::create_directories(home->dataHome());
  // Longer than any report, so a write that does not truncate shows.
  std::ofstream(reportPath(run.reportFile), std::ios::binary) << "{\"stale\": \"" << std::string(20000, 'x') << "\"}";
  launch({run.option});
  advance(run.duration);
  const json r = report(run.reportFile);
  EXPECT_FALSE(r.contains("stale"));
  EXPECT_EQ(r["passed"], true);
  // Parsing and dumping again gives the one accepted layout: two-space indentation, keys sorted as
  // nlohmann::json keeps them, and a final newline. Any other spacing, key order or trailing text
  // in the file makes the comparison fail.
  EXPECT_EQ(reportText(run.reportFile), r.dump(2) + "\n");
}

TEST_P(ReportFileTest, TheDirectoryIsCreatedWhenMissing) {
  const auto run = GetParam();
  // Checks that the fixture has not made the directory already, so that its existence afterwards
  // is the run's doing.
  ASSERT_FALSE(fs::exists(home->dataHome()));
  launch({run.option});
  advance(run.duration);
  EXPECT_TRUE(fs::is_regular_file(reportPath(run.reportFile)));
  EXPECT_EQ(fs::directory_iterator(home->dataHome())->path().filename(), run.reportFile)
      << "directly in the Application Support directory";
}

// A directory with an entry in it can be neither opened for writing nor replaced by renaming a
// file over it. The write therefore fails whatever the user's permissions, even for root.
TEST_P(ReportFileTest, AReportThatCannotBeWrittenStopsWithTheError) {
  const auto run = GetParam();
  // A folder where the report goes, with something in it.
  fs::create_directories(reportPath(run.reportFile) / "kept");
  ::testing::internal::CaptureStdout();
  auto& c = launch({run.option});
  advance(run.duration);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr(reportPath(run.reportFile).string()));
  EXPECT_TRUE(terminated());
  EXPECT_NE(c.exitStatus(), 0);
  // Getting the report through by deleting the folder and its contents would be data loss, so the
  // inner entry must survive.
  EXPECT_TRUE(fs::is_directory(reportPath(run.reportFile) / "kept"));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(home->dataHome())) left.push_back(entry.path().filename());
  // The whole listing is compared, so a temporary file left by a failed write would show as a
  // second element.
  EXPECT_EQ(left, std::vector<fs::path>{run.reportFile}) << "no half-written file is left beside it";
}

TEST_P(ReportFileTest, NoApplicationSupportDirectoryStopsWithAMessageAndNoReport) {
  const auto run = GetParam();
  // Both variables go, since by the XDG convention the data directory is XDG_DATA_HOME or, failing
  // that, a path under HOME. Either one left set could still yield a place for the report.
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  ::testing::internal::CaptureStdout();
  auto& c = launch({run.option});
  advance(run.duration);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("No Application Support directory"));
  EXPECT_THAT(out, HasSubstr("Domain=Velquin"));
  EXPECT_TRUE(terminated());
  EXPECT_NE(c.exitStatus(), 0);
  EXPECT_FALSE(fs::exists(home->dataHome()));
  // The report must not land in the home directory itself as a fallback.
  EXPECT_FALSE(fs::exists(home->path() / run.reportFile));
}

TEST_P(ReportFileTest, ADirectoryThatCannotBeCreatedStopsWithTheErrorAndNoReport) {
  const auto run = GetParam();
  const fs::path blocker = home->path() / "blocker";
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before the launch.
  std::ofstream(blocker) << "a regular file";
  // A path that runs through a regular file cannot be created by anyone, which makes the failure
  // independent of permissions.
  const fs::path data = blocker / "share";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::testing::internal::CaptureStdout();
  auto& c = launch({run.option});
  advance(run.duration);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr(data.string()));
  EXPECT_TRUE(terminated());
  EXPECT_NE(c.exitStatus(), 0);
  EXPECT_FALSE(fs::exists(home->dataHome()));
  std::ifstream in(blocker);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "a regular file");
}

INSTANTIATE_TEST_SUITE_P(Runs, ReportFileTest, ::testing::Values(kIntegrationRun, kRegressionRun),
                         [](const auto& param) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the options with their dashes cannot serve directly.
                           return std::string(param.param.option) == kIntegrationRun.option ? "Integration"
                                                                                             : "Regression";
                         });

// The process ends inside terminate(), with the run's status: 0 once the
// report is written, 2 when ended from outside before it.
TEST_P(ReportFileTest, TheProcessEndsWithTheRunsStatus) {
  auto& c = launch({GetParam().option});
  advance(GetParam().duration);
  ASSERT_TRUE(terminated());
  ASSERT_FALSE(platform::exitStatusesForTesting().empty()) << "terminate ends the process";
  // The first status counts: a real process would have ended there, and any later one could not
  // happen.
  EXPECT_EQ(platform::exitStatusesForTesting().front(), 0);
  EXPECT_EQ(c.exitStatus(), 0);
}

TEST_P(ReportFileTest, EndedFromOutsideItRestoresAndLeavesNoReport) {
  std::filesystem::create_directories(home->dataHome());
  // A passing report from an earlier run is planted, so its absence at the end shows that an
  // interrupted run does not leave an old verdict to be taken for its own.
  writeFile(reportPath(GetParam().reportFile), "{\"passed\": true}\n");
  launch({GetParam().option});
  advance(2.2);  // the integration run's Finder is in front, with the traditional source
  // Guards the last expectations: if the run had not changed the source yet, finding kABC
  // afterwards would say nothing about restoring.
  ASSERT_NE(currentSource(), kABC);
  platform::Application::sharedApplication().terminate();  // what SIGINT and SIGTERM do
  ASSERT_FALSE(platform::exitStatusesForTesting().empty()) << "terminate ends the process";
  EXPECT_EQ(platform::exitStatusesForTesting().front(), 2);
  EXPECT_FALSE(std::filesystem::exists(reportPath(GetParam().reportFile)));
  // Time is not advanced after terminate(), so the source and the front application must be
  // restored within that call; work queued for later would come too late for a process that is
  // ending.
  EXPECT_EQ(currentSource(), kABC);
  EXPECT_EQ(frontBundleID(), kTerminal);
}

}  // namespace
}  // namespace velquin::testing
