// The defaults file survives a process killed at any moment: a child keeps
// replacing one value with whole documents and is killed with SIGKILL at a
// random moment; afterwards the value read back is always a document that was
// written whole (the last one the child finished, or the one it was writing),
// never a mixture, never unreadable, and the file is never taken for damaged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/user_defaults.h"
#include "tests/support/home.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxRounds = 200;
constexpr auto kTimeBudget = std::chrono::seconds(10);
const std::string kKey = "configuration.v1";

// A document that proves itself whole: an 8-byte sequence number, an 8-byte
// length, then a payload whose every byte is derived from the sequence number
// and its position. Lengths vary from a few bytes to several database pages,
// so a torn write shows up as a wrong length or a wrong byte.
Data document(std::uint64_t sequence) {
  const std::size_t length = 1 + (sequence * 7919) % 48'000;
  Data bytes(16 + length);
  std::memcpy(bytes.data(), &sequence, 8);
  std::uint64_t size = length;
  std::memcpy(bytes.data() + 8, &size, 8);
  for (std::size_t i = 0; i < length; ++i) bytes[16 + i] = static_cast<std::uint8_t>((sequence * 31 + i * 17) >> 3);
  return bytes;
}

// The sequence number of a whole document, or nothing for anything else.
std::optional<std::uint64_t> wholeDocument(const Data& bytes) {
  if (bytes.size() < 16) return std::nullopt;
  std::uint64_t sequence = 0;
  std::memcpy(&sequence, bytes.data(), 8);
  if (bytes != document(sequence)) return std::nullopt;
  return sequence;
}

// The child: replaces the value with documents first, first + 1, … and
// reports each finished write on `progress` as its 8-byte sequence number.
[[noreturn]] void writeUntilKilled(std::uint64_t first, int progress) {
  auto defaults = UserDefaults::standardUserDefaults();
  for (std::uint64_t sequence = first;; ++sequence) {
    if (auto written = defaults->setData(document(sequence), kKey); !written) {
      std::fprintf(stderr, "child: %s\n", written.error().description().c_str());
      _exit(1);
    }
    if (write(progress, &sequence, sizeof sequence) != sizeof sequence) _exit(1);
  }
}

std::vector<fs::path> damagedFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  if (!fs::exists(folder)) return found;  // killed before it made the folder
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".damaged-") != std::string::npos) found.push_back(entry.path());
  return found;
}

TEST(CrashSafetyTest, AKilledWriterLeavesAWholeDocument) {
  velquin::testing::TemporaryHome home;
  std::mt19937 random(std::random_device{}());
  // Mostly inside the child's run of writes; one round in eight right after
  // the fork, while the child is still opening (or creating) the file.
  std::uniform_int_distribution<int> killAfterMicroseconds(0, 25'000);

  std::optional<std::uint64_t> stored;  // what the last round read back
  std::uint64_t next = 1;
  int rounds = 0, killedMidWrite = 0;
  const auto deadline = std::chrono::steady_clock::now() + kTimeBudget;
  while (rounds < kMaxRounds && std::chrono::steady_clock::now() < deadline) {
    ++rounds;
    int progress[2];
    ASSERT_EQ(pipe2(progress, O_CLOEXEC), 0);
    const std::uint64_t first = next;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      writeUntilKilled(first, progress[1]);
    }
    close(progress[1]);
    const int delay = rounds % 8 == 0 ? 0 : killAfterMicroseconds(random);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child stopped by itself (status " << status << ") in round " << rounds;

    std::optional<std::uint64_t> finished;
    std::uint64_t sequence = 0;
    while (read(progress[0], &sequence, sizeof sequence) == sizeof sequence) finished = sequence;
    close(progress[0]);

    auto bytes = UserDefaults::standardUserDefaults()->dataForKey(kKey);
    // Before any write finished the value may still be the earlier one (or
    // absent in the very first rounds); otherwise the last finished document
    // or the one in flight when the child was killed.
    const std::uint64_t inFlight = finished ? *finished + 1 : first;
    const std::optional<std::uint64_t> before = finished ? finished : stored;
    if (!bytes) {
      ASSERT_FALSE(before) << "a stored document vanished in round " << rounds;
    } else {
      auto whole = wholeDocument(*bytes);
      ASSERT_TRUE(whole) << "a mixed or torn document (" << bytes->size() << " bytes) in round " << rounds;
      ASSERT_TRUE(whole == before || *whole == inFlight)
          << "round " << rounds << " read document " << *whole << ", expected "
          << (before ? std::to_string(*before) : "none") << " or " << inFlight;
      if (*whole == inFlight) ++killedMidWrite;
      stored = whole;
    }
    ASSERT_TRUE(damagedFiles(home.configHome() / "velquin").empty()) << "taken for damaged in round " << rounds;
    next = inFlight + 1;
  }
  // The parent can still write after every kill.
  ASSERT_TRUE(UserDefaults::standardUserDefaults()->setData(document(next), kKey));
  EXPECT_EQ(wholeDocument(*UserDefaults::standardUserDefaults()->dataForKey(kKey)), next);
  EXPECT_GE(rounds, 20) << "too few rounds in the time budget to mean anything";
  RecordProperty("rounds", rounds);
  RecordProperty("killedMidWrite", killedMidWrite);
  std::printf("%d rounds, %llu documents written, %d kills landed after a write committed but before it was reported\n",
              rounds, static_cast<unsigned long long>(next - 1), killedMidWrite);
}

}  // namespace
}  // namespace platform
