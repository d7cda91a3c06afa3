// Arguments that are not one-shot modes start the menu-bar application, which
// runs until the system tells it to end.
#include <gmock/gmock.h>

#include <memory>

#include "tests/cli/program.h"

namespace velquin::testing {
namespace {

struct LaunchCase {
  std::vector<std::string> args;
  int endSignal;
};

// Each case in its own HOME; the homes are removed newest first, so each
// restores the environment the one before it saw.
struct Homes {
  std::vector<std::unique_ptr<TemporaryHome>> list;
  TemporaryHome& add() { return *list.emplace_back(std::make_unique<TemporaryHome>()); }
  ~Homes() {
    while (!list.empty()) list.pop_back();
  }
};

TEST(ApplicationLaunchTest, RunsUntilTerminatedAndEndsThroughTheNormalPath) {
  const LaunchCase cases[] = {
      {{}, SIGTERM},
      {{}, SIGINT},
      // The options below are none of the one-shot modes: no value after an
      // equals sign, no other letter case, no abbreviation, no single dash.
      {{"--select-baseline"}, SIGTERM},
      {{"--select-session"}, SIGTERM},
      {{"--list-sources=1"}, SIGTERM},
      {{"--LIST-SOURCES"}, SIGTERM},
      {{"--list-source"}, SIGTERM},
      {{"-list-sources"}, SIGTERM},
      {{"--Self-Test"}, SIGTERM},
      {{"--self-test=yes"}, SIGTERM},
      {{"--privacy-test=1"}, SIGTERM},
      {{"--PRIVACY-TEST"}, SIGTERM},
      {{"--select-baseline=com.apple.keylayout.ABC"}, SIGTERM},
      {{"--select-session=com.apple.keylayout.ABC"}, SIGTERM},
      {{"--Select-Session", "com.apple.keylayout.ABC"}, SIGTERM},
      {{"--Integration-Test"}, SIGTERM},
      {{"--minimized-regression=1"}, SIGTERM},
      {{"list-sources", "self-test"}, SIGTERM},
  };
  // All at once, so the whole table waits about one second.
  Homes homes;
  std::vector<std::unique_ptr<RunningProgram>> programs;
  for (const auto& c : cases) programs.push_back(std::make_unique<RunningProgram>(c.args, homes.add()));
  std::this_thread::sleep_for(std::chrono::seconds(1));

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::PrintToString(cases[i].args));
    EXPECT_TRUE(programs[i]->isRunning()) << "a one-shot mode ran or the application ended by itself";
    programs[i]->signal(cases[i].endSignal);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::PrintToString(cases[i].args));
    auto result = programs[i]->wait(10);
    EXPECT_EQ(result.signal, 0) << "the signal ends the run loop instead of the process";
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace velquin::testing
