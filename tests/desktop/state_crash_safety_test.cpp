// The simulated system's state file survives a process killed at any moment.
// A child keeps changing the system (install a source, then select it), each
// change replacing system.json, and is killed with SIGKILL at a random moment;
// afterwards the next run loads the state without taking the file for damaged
// and sees exactly the system after one of the changes.
#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop.h"
#include "tests/support/default_desktop.h"
#include "tests/support/fixtures.h"

namespace {

using namespace velquin::testing;  // the default desktop's identifiers

namespace fs = std::filesystem;
using platform::Desktop;

constexpr int kMaxRounds = 200;
constexpr auto kTimeBudget = std::chrono::seconds(10);

std::string stepID(int step) { return "org.velquin.test.step" + std::to_string(step); }

// The child: for step 0, 1, … installs a source and selects it, two writes of
// the state file per step, and reports each finished step on `progress`.
[[noreturn]] void changeUntilKilled(int progress) {
  if (!Desktop::loadFromEnvironment()) _exit(1);
  Desktop& desktop = Desktop::shared();
  for (int step = 0;; ++step) {
    desktop.addInputSource({stepID(step), "Step " + std::to_string(step)});
    if (desktop.selectInputSourceByID(stepID(step)) != 0) _exit(1);
    if (write(progress, &step, sizeof step) != sizeof step) _exit(1);
  }
}

class StateCrashSafetyTest : public velquin::testing::FreshDesktopTest {
 protected:
  fs::path folder() { return Desktop::stateFilePath().parent_path(); }
  std::vector<std::string> filesStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    if (!fs::exists(folder())) return found;
    for (const auto& entry : fs::directory_iterator(folder()))
      if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path().filename());
    return found;
  }
};

TEST_F(StateCrashSafetyTest, AKilledRunLeavesTheStateOfOneWholeChange) {
  const std::size_t described = platform::DesktopDescription::embeddedDefault().inputSources.size();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> killAfterMicroseconds(0, 25'000);
  int rounds = 0, leftovers = 0;
  const auto deadline = std::chrono::steady_clock::now() + kTimeBudget;
  while (rounds < kMaxRounds && std::chrono::steady_clock::now() < deadline) {
    ++rounds;
    fs::remove(Desktop::stateFilePath());  // each round starts from the described system
    int progress[2];
    ASSERT_EQ(pipe2(progress, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      changeUntilKilled(progress[1]);
    }
    close(progress[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(rounds % 8 == 0 ? 0 : killAfterMicroseconds(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child stopped by itself (status " << status << ") in round " << rounds;
    int finished = -1, step = 0;
    while (read(progress[0], &step, sizeof step) == sizeof step) finished = step;
    close(progress[0]);

    auto loaded = Desktop::loadFromEnvironment();
    ASSERT_TRUE(loaded) << loaded.error().localizedDescription;
    ASSERT_THAT(filesStartingWith("system.json.damaged-"), ::testing::IsEmpty()) << "round " << rounds;

    // The sources are the described ones followed by steps 0 … last, with
    // last the finished step or the next one; the current source is the last
    // step's (its selection was written) or the one before (only its
    // installation was).
    const auto& sources = Desktop::shared().inputSources();
    ASSERT_GE(sources.size(), described);
    const int last = static_cast<int>(sources.size() - described) - 1;
    for (int i = 0; i <= last; ++i) ASSERT_EQ(sources[described + i]->id, stepID(i)) << "round " << rounds;
    ASSERT_TRUE(last == finished || last == finished + 1)
        << "round " << rounds << ": " << last + 1 << " steps stored, " << finished + 1 << " finished";
    const std::string current = Desktop::shared().currentInputSource()->id.value_or("");
    const std::string previous = last > 0 ? stepID(last - 1) : kABC;
    if (last < 0 || last == finished) {
      ASSERT_EQ(current, last < 0 ? kABC : stepID(last)) << "round " << rounds;
    } else {
      ASSERT_THAT(current, ::testing::AnyOf(stepID(last), previous)) << "round " << rounds;
    }
    leftovers += static_cast<int>(filesStartingWith(".system.json.tmp-").size());
    for (const auto& name : filesStartingWith(".system.json.tmp-")) fs::remove(folder() / name);
  }
  EXPECT_GE(rounds, 20) << "too few rounds in the time budget to mean anything";
  RecordProperty("rounds", rounds);
  RecordProperty("leftoverTemporaryFiles", leftovers);
  std::printf("%d rounds; %d killed mid-write left a temporary file beside the state file\n", rounds, leftovers);
}

}  // namespace
