/*
 * Exercises loading and saving against real defaults databases in a temporary home, and checks the
 * result from two sides: through Store and by reading the raw value under the same key. Failure
 * tests first put a document or an obstacle in place, then expect an error with a description and
 * the earlier bytes unchanged. Where a test plays a later run, changes the environment or forks,
 * it calls resetForTesting so that the next Store resolves its defaults anew. Limits on memory,
 * file size and user rights are applied in a child process, so they end with it and the test
 * runner keeps its own.
 */
#include "model/store.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "model/configuration_json.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/home.h"
#include "tests/support/restricted_child.h"

namespace velquin {
namespace {

const std::string kKey(Store::key);

platform::Data bytesOf(const std::string& text) { return platform::Data(text.begin(), text.end()); }

// Builds an equal value on each call, so tests compare with a fresh call instead of keeping a
// copy. The Chinese names take multi-byte text through encoding and back.
Configuration chineseConfiguration() {
  Configuration configuration;
  configuration.enabled = false;
  configuration.traditionalID = "com.apple.inputmethod.TCIM.Zhuyin";
  configuration.upsertRule({"com.tencent.xinWeChat", "微信", Mode::traditional});
  configuration.upsertRule({"com.apple.Safari", "Safari 浏览器", Mode::simplified});
  return configuration;
}

class StoreTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one. A null result is recorded as a failure and still handed to the
  // caller.
  std::shared_ptr<platform::UserDefaults> suite(const std::string& name) {
    auto defaults = platform::UserDefaults::initWithSuiteName(name);
    EXPECT_NE(defaults, nullptr) << name;
    return defaults;
  }

  testing::TemporaryHome home_;
};

// The literal is spelled out on purpose: under a changed key, documents already stored would no
// longer be found.
TEST_F(StoreTest, KeyIsFixed) { EXPECT_EQ(Store::key, "configuration.v1"); }

TEST_F(StoreTest, FreshDefaultsLoadTheDefaultConfigurationWithoutCreatingTheKey) {
  auto defaults = suite("org.velquin.tests.fresh");
  Store store(defaults);
  auto loaded = store.load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().localizedDescription;
  EXPECT_EQ(*loaded, Configuration{});
  // Both kinds are asked for after the load, so a default written back as either data or a string
  // would show.
  EXPECT_FALSE(defaults->dataForKey(kKey).has_value());
  EXPECT_FALSE(defaults->stringForKey(kKey).has_value());
}

TEST_F(StoreTest, AValueOfAnotherKindLoadsTheDefaultAndIsLeftAlone) {
  auto defaults = suite("org.velquin.tests.string");
  // The string is a complete document whose IDs are "s" and "t". A load that decoded strings too
  // would return those instead of the default configuration.
  const std::string stored = R"({"enabled":false,"simplifiedID":"s","traditionalID":"t","rules":[]})";
  ASSERT_TRUE(defaults->setString(stored, kKey).has_value());
  auto loaded = Store(defaults).load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().localizedDescription;
  EXPECT_EQ(*loaded, Configuration{});
  EXPECT_EQ(defaults->stringForKey(kKey), stored);
}

TEST_F(StoreTest, SavedConfigurationLoadsBackEqualAndStaysAcrossRuns) {
  const Configuration saved = chineseConfiguration();
  {
    // The store and its defaults go out of scope with this block, before the reset. The home
    // outlives both, so the later lookup finds the same database.
    Store store(suite("org.velquin.tests.roundtrip"));
    ASSERT_TRUE(store.save(saved).has_value());
    auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().localizedDescription;
    EXPECT_EQ(*loaded, saved);
  }
  // A later run resolves its defaults afresh and still finds the document.
  platform::UserDefaults::resetForTesting();
  auto loaded = Store(suite("org.velquin.tests.roundtrip")).load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().localizedDescription;
  EXPECT_EQ(*loaded, saved);
}

TEST_F(StoreTest, StoredValueIsExactlyTheEncodedDocumentAsData) {
  auto defaults = suite("org.velquin.tests.bytes");
  const Configuration saved = chineseConfiguration();
  ASSERT_TRUE(Store(defaults).save(saved).has_value());
  // Holds only while encodeJSON gives the same bytes for equal configurations, since the document
  // is encoded a second time here.
  EXPECT_EQ(defaults->dataForKey(kKey), saved.encodeJSON().value());
  EXPECT_FALSE(defaults->stringForKey(kKey).has_value());
}

TEST_F(StoreTest, ASecondSaveReplacesTheFirst) {
  auto defaults = suite("org.velquin.tests.twice");
  Store store(defaults);
  Configuration second;
  second.upsertRule({"com.hnc.Discord", "Discord", Mode::traditional});
  ASSERT_TRUE(store.save(chineseConfiguration()).has_value());
  ASSERT_TRUE(store.save(second).has_value());
  EXPECT_EQ(defaults->dataForKey(kKey), second.encodeJSON().value());
  EXPECT_EQ(store.load().value(), second);
}

TEST_F(StoreTest, UnreadableDocumentFailsToLoadAndIsKept) {
  auto defaults = suite("org.velquin.tests.unreadable");
  // Well-formed JSON, but without "rules": the failure comes from decoding the configuration, and
  // the store must pass on the decoder's own error unchanged.
  const platform::Data stored = bytesOf(R"({"enabled":true,"simplifiedID":"s","traditionalID":"t"})");
  ASSERT_TRUE(defaults->setData(stored, kKey).has_value());

  auto loaded = Store(defaults).load();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), Configuration::decodeJSON(stored).error());
  EXPECT_EQ(loaded.error().code, configurationDecodingErrorCode);
  EXPECT_EQ(defaults->dataForKey(kKey), stored);
}

TEST_F(StoreTest, AFailedReadIsALoadErrorNotTheDefaultConfiguration) {
  const std::filesystem::path file = platform::UserDefaults::databasePath();
  std::filesystem::create_directories(file);  // a folder where the file should be
  auto loaded = Store().load();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().localizedDescription, "无法读取偏好设置文件 " + file.string() + "：Is a directory");
}

// Reading a large stored value under a small address-space limit runs out of
// memory; that is a failed load, reported, not the end of the process.
TEST_F(StoreTest, RunningOutOfMemoryWhileLoadingIsALoadError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime reserves more address space than any limit leaves";
#else
  auto defaults = suite("org.velquin.tests.large");
  ASSERT_TRUE(defaults->setData(platform::Data(64 << 20, ' '), kKey).has_value());
  // Drops the parent's connection before the fork, as an SQLite connection must not be carried
  // into a child. The child then has to read the value from the file.
  platform::UserDefaults::resetForTesting();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for what the process has mapped now and 96 MiB more: less than the
    // two copies of the value that reading it makes.
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long kib = 0;
    // The number follows the seven characters of "VmSize:"; stoul skips the blanks before it and
    // stops at the unit.
    while (std::getline(status, line))
      if (line.starts_with("VmSize:")) kib = std::stoul(line.substr(7));
    // From KiB to bytes: a VmSize of 200,000 gives 204,800,000, plus 100,663,296 for the 96 MiB,
    // so a limit of 305,463,296. Only the soft limit is lowered; setrlimit can still refuse if the
    // hard limit is already finite, and the child then ends with 3.
    rlimit limit{(kib << 10) + (96ul << 20), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    auto loaded = Store(platform::UserDefaults::initWithSuiteName("org.velquin.tests.large")).load();
    // Status 0 is the wanted outcome, a failed load with a description; 1 means the load succeeded
    // and 2 that the description was empty. _exit keeps the child from running the exit handlers
    // and flushing the buffers it inherited from the test runner.
    _exit(loaded.has_value() ? 1 : loaded.error().localizedDescription.empty() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An uncaught bad_alloc would abort the child, which shows here as a signal instead of an exit
  // status.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(StoreTest, SuitesAndTheStandardDefaultsDoNotSeeEachOther) {
  Configuration first;
  first.upsertRule({"com.apple.Safari", "Safari", Mode::traditional});
  const Configuration second = chineseConfiguration();
  Store standard;  // the standard user defaults
  Store one(suite("org.velquin.tests.one"));
  Store two(suite("org.velquin.tests.two"));
  ASSERT_TRUE(one.save(first).has_value());
  ASSERT_TRUE(two.save(second).has_value());

  EXPECT_EQ(one.load().value(), first);
  EXPECT_EQ(two.load().value(), second);
  // Both suites have saved by now and the standard defaults have not, so a value leaking out of
  // either would show. The save below tries the opposite direction.
  EXPECT_EQ(standard.load().value(), Configuration{});

  Configuration third;
  third.enabled = false;
  ASSERT_TRUE(standard.save(third).has_value());
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults()->dataForKey(kKey), third.encodeJSON().value());
  EXPECT_EQ(one.load().value(), first);
}

TEST_F(StoreTest, AConfigurationThatCannotBeEncodedLeavesTheEarlierDocument) {
  auto defaults = suite("org.velquin.tests.encoding");
  Store store(defaults);
  ASSERT_TRUE(store.save(chineseConfiguration()).has_value());
  Configuration broken = chineseConfiguration();
  // The byte 0xff occurs nowhere in valid UTF-8, so the name cannot be encoded. The space after it
  // also ends the hex escape.
  broken.upsertRule({"com.example.broken", "Bad \xff name", Mode::simplified});

  auto saved = store.save(broken);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, configurationEncodingErrorCode);
  EXPECT_EQ(defaults->dataForKey(kKey), chineseConfiguration().encodeJSON().value());
}

TEST_F(StoreTest, AFailedWriteIsReportedAndTheEarlierDocumentStays) {
  const std::string suiteName = "org.velquin.tests.unwritable";
  ASSERT_TRUE(Store(suite(suiteName)).save(chineseConfiguration()).has_value());

  // A configuration directory below a regular file cannot be created, even by root.
  const std::filesystem::path blocker = home_.path() / "not-a-directory";
  std::ofstream(blocker) << "x";
  // The variable has to change before the reset and the next suite() call, which resolves the path
  // again. suite() still expects a defaults object here, so the trouble must surface in save and
  // not in opening.
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", (blocker / "config").c_str(), 1), 0);
  platform::UserDefaults::resetForTesting();
  Configuration later;
  later.enabled = false;
  auto saved = Store(suite(suiteName)).save(later);
  ASSERT_FALSE(saved.has_value());
  EXPECT_FALSE(saved.error().localizedDescription.empty());

  ASSERT_EQ(setenv("XDG_CONFIG_HOME", home_.configHome().c_str(), 1), 0);
  platform::UserDefaults::resetForTesting();
  auto loaded = Store(suite(suiteName)).load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().localizedDescription;
  EXPECT_EQ(*loaded, chineseConfiguration());
}

// What an ordinary user's process finds, run in a child as one (root ignores
// permission bits): the load's outcome, then the save's, one line each.
std::string loadThenSaveAsOrdinaryUser(const Configuration& replacement) {
  // The store is created only after the change of user, so the file is opened with that user's
  // rights. The save is tried even when the load failed. If the user cannot be changed, the text
  // has no newline, and the caller stops there and prints it.
  return testing::inChild([&] {
    if (!testing::becomeOrdinaryUser()) return std::string("cannot become an ordinary user");
    Store store;
    auto loaded = store.load();
    std::string said = loaded ? (*loaded == Configuration{} ? "the default configuration" : "the stored configuration")
                              : loaded.error().localizedDescription;
    auto saved = store.save(replacement);
    return said + "\n" + (saved ? std::string("saved") : saved.error().localizedDescription);
  });
}

TEST_F(StoreTest, AFileOrFolderTheUserMayNotReadOrWriteLosesNothing) {
  struct Case {
    const char* name;
    mode_t fileMode, folderMode;
    // What the load and the save give; one ending in "：" is the start of an
    // error whose reason is SQLite's.
    std::string load, save;
  };
  // "{}" stands for the database path, which differs for each case's own home; named() fills it in
  // just before comparing.
  const std::string cannotRead = "无法读取偏好设置文件 {}：Permission denied";
  const std::string cannotWrite = "无法写入偏好设置文件 {}：Permission denied";
  const Case cases[] = {
      {"a defaults file of mode 000", 0000, 0755, cannotRead, cannotWrite},
      {"a read-only defaults file", 0444, 0755, "the stored configuration", "无法写入偏好设置文件 {}："},
      // SQLite cannot read a database in WAL mode without its -shm file beside
      // it, which a read-only folder keeps it from making.
      {"a read-only configuration folder", 0644, 0555, "无法读取偏好设置文件 {}：", "无法写入偏好设置文件 {}："},
      {"a configuration folder the user may not enter", 0644, 0000, cannotRead, cannotWrite},
  };
  Configuration replacement;
  replacement.enabled = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryHome home;
    const auto file = platform::UserDefaults::databasePath();
    auto named = [&](std::string text) {
      if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, file.string());
      return text;
    };
    ASSERT_TRUE(Store().save(chineseConfiguration()));
    const platform::Data stored = Store().defaults()->dataForKey(kKey).value();
    platform::UserDefaults::resetForTesting();  // no connection kept across the fork
    testing::giveToOrdinaryUser(home.path());
    // The file's mode is set before the folder's, because a folder of mode 0000 would bar a
    // process without root's rights from reaching the file. Restoring goes the other way round,
    // folder first.
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(c.fileMode));
    std::filesystem::permissions(file.parent_path(), static_cast<std::filesystem::perms>(c.folderMode));

    const std::string said = loadThenSaveAsOrdinaryUser(replacement);
    std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const auto newline = said.find('\n');
    ASSERT_NE(newline, std::string::npos) << said;
    auto expectOutcome = [&](const std::string& seen, const std::string& expected) {
      if (expected.ends_with("：")) EXPECT_TRUE(seen.starts_with(named(expected))) << seen;
      else EXPECT_EQ(seen, named(expected));
    };
    expectOutcome(said.substr(0, newline), c.load);
    expectOutcome(said.substr(newline + 1), c.save);
    platform::UserDefaults::resetForTesting();
    EXPECT_EQ(Store().defaults()->dataForKey(kKey), stored) << "the stored document is whole and unchanged";
  }
}

// A full disk, as a file size limit: the write fails with EFBIG part way.
TEST_F(StoreTest, ASaveThatFillsTheDiskIsReportedAndTheEarlierDocumentStays) {
  ASSERT_TRUE(Store().save(chineseConfiguration()));
  platform::UserDefaults::resetForTesting();
  const auto file = platform::UserDefaults::databasePath();
  Configuration large;
  // The IDs and names alone come to 57,780 bytes, about seven times the 8192 the limit below
  // leaves for growth, so the write cannot fit.
  for (int i = 0; i < 2000; ++i) large.upsertRule({"org.example.app" + std::to_string(i), "应用 " + std::to_string(i), Mode::traditional});

  const std::string said = testing::inChild([&] {
    // The limit binds only the child, which is why the parent can save the same configuration
    // afterwards. Should it not be set, "no limit" fails the comparison below and is printed.
    if (!testing::limitFileSize(std::filesystem::file_size(file) + 8192)) return std::string("no limit");
    auto saved = Store().save(large);
    return saved ? std::string("saved") : saved.error().localizedDescription;
  });
  // The reason is SQLite's: "File too large" or, where its rollback has
  // touched errno since, "disk I/O error".
  EXPECT_TRUE(said.starts_with("无法写入偏好设置文件 " + file.string() + "：")) << said;
  // The first read by the parent since its reset, so it sees what the child's broken-off write
  // left on disk.
  EXPECT_EQ(Store().load(), chineseConfiguration()) << "the earlier document is whole";
  ASSERT_TRUE(Store().save(large)) << "and the file is still usable";
  EXPECT_EQ(Store().load(), large);
}

}  // namespace
}  // namespace velquin
