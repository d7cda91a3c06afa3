// The two scripted runs as processes on the real clock: each starts from the
// system state an earlier run left, writes its report and ends with status 0.
#include <gmock/gmock.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/cli/program.h"
#include "tests/support/default_desktop.h"

namespace velquin::testing {
namespace {

struct ProcessRun {
  const char* option;
  const char* reportFile;
  std::size_t entries;  // events or checks
  const char* entriesKey;
};
std::ostream& operator<<(std::ostream& out, const ProcessRun& run) { return out << run.option; }

class ScriptedRunProcessTest : public ::testing::TestWithParam<ProcessRun> {};

TEST_P(ScriptedRunProcessTest, WritesAPassingReportAndRestoresTheSourceAnEarlierRunSelected) {
  const auto run = GetParam();
  TemporaryHome home;
  ASSERT_EQ(runProgram({"--select-baseline", kTraditional}, home).exitStatus, 0);

  auto result = runProgram({run.option}, home, 40);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  const auto text = readFile(home.dataHome() / run.reportFile);
  auto report = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << text;
  EXPECT_EQ(report["passed"], true) << text;
  EXPECT_EQ(report[run.entriesKey].size(), run.entries) << text;
  EXPECT_EQ(text, report.dump(2) + "\n");
  // Both runs end by switching away from traditional; selecting it again shows
  // the run took its saved source from the state the earlier process left.
  EXPECT_EQ(stateFileCurrentSource(home), kTraditional);
}

INSTANTIATE_TEST_SUITE_P(Runs, ScriptedRunProcessTest,
                         ::testing::Values(ProcessRun{"--integration-test", "Velquin-integration.json", 4, "events"},
                                           ProcessRun{"--minimized-regression", "Velquin-minimized-regression.json", 8,
                                                      "checks"}),
                         [](const auto& param) {
                           return std::string(param.param.option) == "--integration-test" ? "Integration"
                                                                                          : "Regression";
                         });

// Ended from outside while it drives the desktop: no outcome (status 2), no
// report left that could be taken for this run's, the saved source back.
struct Interruption {
  ProcessRun run;
  int signal;
};
std::ostream& operator<<(std::ostream& out, const Interruption& i) { return out << i.run << " " << i.signal; }
class ScriptedRunInterruptionTest : public ::testing::TestWithParam<Interruption> {};

TEST_P(ScriptedRunInterruptionTest, EndsWithNoOutcomeAndRestores) {
  const auto [run, signal] = GetParam();
  TemporaryHome home;
  std::filesystem::create_directories(home.dataHome());
  writeFile(home.dataHome() / run.reportFile, "{\"passed\": true}\n");  // an earlier run's
  ASSERT_EQ(runProgram({"--select-baseline", kTraditional}, home).exitStatus, 0);

  RunningProgram program({run.option}, home);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(program.isRunning());
  program.signal(signal);
  const auto result = program.wait(10);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 2) << result.out << result.err;
  EXPECT_FALSE(std::filesystem::exists(home.dataHome() / run.reportFile));
  EXPECT_EQ(stateFileCurrentSource(home), kTraditional) << "the source of the start is selected again";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ScriptedRunInterruptionTest,
    ::testing::Values(Interruption{{"--integration-test", "Velquin-integration.json", 4, "events"}, SIGTERM},
                      Interruption{{"--minimized-regression", "Velquin-minimized-regression.json", 8, "checks"},
                                   SIGINT}));

}  // namespace
}  // namespace velquin::testing
