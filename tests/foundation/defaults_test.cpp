/*
 * Exercises UserDefaults against a real SQLite file in a temporary home: values by domain and key,
 * then the ways that file can go wrong. Two outcomes must stay apart: a damaged file is moved
 * aside and replaced by a fresh one, while a file that cannot be read (locked, not a regular file,
 * no descriptors left) gives an error and stays in place. Many tests call resetForTesting so that
 * the next access goes through a new standard object, and some do so before they tamper with the
 * file or lock it.
 */
#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/bundle.h"
#include "tests/support/home.h"
#include "tests/support/restricted_child.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class UserDefaultsTest : public ::testing::Test {
 protected:
  velquin::testing::TemporaryHome home;
  // Despite the name this is not valid JSON: the zero byte and 0xFF would be lost or altered by
  // storage that stops at a zero or insists on UTF-8.
  const Data json = {'{', '}', 0, 0xFF};
};

TEST_F(UserDefaultsTest, TheFileAndTheDomains) {
  EXPECT_EQ(UserDefaults::databasePath(), home.configHome() / "velquin/defaults.sqlite3");
  auto standard = UserDefaults::standardUserDefaults();
  EXPECT_EQ(standard, UserDefaults::standardUserDefaults());
  EXPECT_EQ(standard->domainName(), "org.velquin.Velquin");
  // An empty name is no suite, and the program's own identifier is already the standard domain, so
  // both are refused with a null pointer.
  for (const char* refused : {"", "org.velquin.Velquin"}) EXPECT_EQ(UserDefaults::initWithSuiteName(refused), nullptr);
  EXPECT_EQ(UserDefaults::initWithSuiteName("Velquin.tests.X")->domainName(), "Velquin.tests.X");
}

TEST_F(UserDefaultsTest, SetGetKindsAndSurvivalInAFreshObject) {
  auto defaults = UserDefaults::standardUserDefaults();
  EXPECT_FALSE(defaults->dataForKey("configuration.v1"));
  EXPECT_FALSE(fs::exists(UserDefaults::databasePath())) << "reading creates nothing";

  ASSERT_TRUE(defaults->setData(json, "configuration.v1"));
  ASSERT_TRUE(defaults->setString("持久化", "name"));
  ASSERT_TRUE(defaults->setData({}, "empty"));
  EXPECT_EQ(defaults->dataForKey("configuration.v1"), json);
  EXPECT_EQ(defaults->stringForKey("name"), "持久化");
  // Empty data is a stored value and must not be confused with an absent key, which reads as
  // nullopt.
  EXPECT_EQ(defaults->dataForKey("empty"), Data{});
  // A value of the other kind reads as nothing.
  EXPECT_FALSE(defaults->stringForKey("configuration.v1"));
  EXPECT_FALSE(defaults->dataForKey("name"));
  // Replacing changes the kind too.
  ASSERT_TRUE(defaults->setString("text", "configuration.v1"));
  // A key holds one value of one kind, so storing the string has replaced the data rather than
  // added to it.
  EXPECT_FALSE(defaults->dataForKey("configuration.v1"));
  ASSERT_TRUE(defaults->setData(json, "configuration.v1"));

  // After the reset the values come through a new object, which shows that they were stored in the
  // file and not just remembered by the old one.
  UserDefaults::resetForTesting();
  auto again = UserDefaults::standardUserDefaults();
  EXPECT_NE(again, defaults);
  EXPECT_EQ(again->dataForKey("configuration.v1"), json);
  ASSERT_TRUE(again->removeObjectForKey("configuration.v1"));
  // The old object still works after the reset and sees a removal made through the new one, so it
  // cannot be answering from values it kept.
  EXPECT_FALSE(defaults->dataForKey("configuration.v1"));
  EXPECT_EQ(defaults->stringForKey("name"), "持久化");
}

TEST_F(UserDefaultsTest, SuitesAreIsolatedAndRemovedWhole) {
  auto one = UserDefaults::initWithSuiteName("Velquin.tests.1");
  auto two = UserDefaults::initWithSuiteName("Velquin.tests.2");
  auto standard = UserDefaults::standardUserDefaults();
  ASSERT_TRUE(one->setData(json, "configuration.v1"));
  ASSERT_TRUE(one->setString("x", "other"));
  ASSERT_TRUE(standard->setString("kept", "other"));
  EXPECT_FALSE(two->dataForKey("configuration.v1"));
  EXPECT_FALSE(standard->dataForKey("configuration.v1"));

  // The domain to remove is the one named in the argument, not that of the object called: here
  // suite 2 removes suite 1.
  ASSERT_TRUE(two->removePersistentDomainForName("Velquin.tests.1"));
  EXPECT_FALSE(one->dataForKey("configuration.v1"));
  EXPECT_FALSE(one->stringForKey("other"));
  // The key "other" existed in both domains, so its survival here shows that the removal went by
  // domain and not by key.
  EXPECT_EQ(standard->stringForKey("other"), "kept");
}

// Sorting puts the database first, because its name is a prefix of the -wal and -shm names that
// share its stamp; callers rely on this when they take element 0 as the database. The folder must
// exist, since the directory iterator throws otherwise.
std::vector<fs::path> movedAside(const fs::path& folder) {
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("defaults.sqlite3.damaged-")) aside.push_back(entry.path());
  std::sort(aside.begin(), aside.end());
  return aside;
}

// Whatever the damage, the same must follow: the next access succeeds on a new file, and the old
// bytes remain under a stamped name.
TEST_F(UserDefaultsTest, ADamagedFileIsMovedAsideAsItWasAndAFreshOneUsed) {
  const fs::path file = UserDefaults::databasePath();
  // Each case damages the file in its own way; `viaRead` finds it by reading;
  // `strayWal` leaves a -wal of its own next to it.
  struct Case {
    const char* name;
    bool viaRead;
    bool strayWal;
    std::function<void()> damage;
  } cases[] = {
      {"text with a stray -wal", false, true,
       [&] {
         std::ofstream(file) << std::string(4096, 'x');
         std::ofstream(file.string() + "-wal") << "stale";
       }},
      {"a database header then junk", true, false,
       [&] { std::ofstream(file, std::ios::binary) << std::string("SQLite format 3\0", 16) << std::string(5000, '\x7f'); }},
      // Damaged in place while this process holds the file open.
      {"a database with a damaged page", false, false,
       [&] {
         // Values over several pages, so the damaged one is not among those the
         // last write left in the log (which would still be read from there).
         auto defaults = UserDefaults::initWithSuiteName("Velquin.tests.page");
         // Forty values of 4000 bytes make about 160 KB, far more than a few pages. An ASSERT
         // inside this lambda leaves only the lambda, not the test.
         for (int i = 0; i < 40; ++i) ASSERT_TRUE(defaults->setString(std::string(4000, 'v'), std::to_string(i)));
         // The second page, wherever the page size (header bytes 16-17, 1 for 65536) puts it.
         const std::string header = velquin::testing::readFile(file).substr(0, 18);
         // The page size is stored big-endian: bytes 10 00 give 4096, and 00 01 give 1, which
         // stands for 65536.
         const unsigned size = (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
         // Opening for both input and output keeps the existing content; output alone would
         // truncate the file.
         std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
         // Pages follow one another from offset 0, so the second starts one page size in. With
         // 4096-byte pages, the write below covers offsets 4096 to 6095.
         out.seekp(size == 1 ? 65536 : size);
         out << std::string(2000, '\x55');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty folder for each case means that movedAside finds only what this case produced.
    // There is no reset in between, so the standard object from the previous case also has to cope
    // with its file having been deleted and made anew.
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    c.damage();
    // The copy is taken before the standard object touches the file, because the first access may
    // already move it.
    const std::string damaged = velquin::testing::readFile(file);

    auto defaults = UserDefaults::standardUserDefaults();
    if (c.viaRead) {
      // The read meets the damage first and reports no value; the write below then goes into the
      // fresh file. In the other cases the write itself has to recover.
      EXPECT_FALSE(defaults->dataForKey("configuration.v1"));
    }
    ASSERT_TRUE(defaults->setData(json, "configuration.v1"));
    EXPECT_EQ(defaults->dataForKey("configuration.v1"), json);

    // The file, with whichever -wal/-shm siblings it had or SQLite made on opening it.
    auto aside = movedAside(file.parent_path());
    ASSERT_GE(aside.size(), 1u);
    EXPECT_EQ(velquin::testing::readFile(aside[0]), damaged) << "kept as it was";
    for (std::size_t i = 1; i < aside.size(); ++i)
      EXPECT_TRUE(aside[i] == aside[0].string() + "-wal" || aside[i] == aside[0].string() + "-shm") << aside[i];
    if (c.strayWal) {
      // Exactly two files: the stray log must travel with its database. Left behind, it would lie
      // beside the fresh file as if it were that file's log.
      ASSERT_EQ(aside.size(), 2u);
      EXPECT_EQ(velquin::testing::readFile(aside[1]), "stale");
    }
    // defaults.sqlite3.damaged-yyyymmddTHHMMSSZ
    std::string stamp = aside[0].filename().string().substr(std::string("defaults.sqlite3.damaged-").size());
    // Eight date digits, T, six time digits and Z make 16 characters, which puts T at index 8 and
    // Z at index 15.
    ASSERT_EQ(stamp.size(), 16u);
    EXPECT_EQ(stamp[8], 'T');
    EXPECT_EQ(stamp[15], 'Z');
  }
}

TEST_F(UserDefaultsTest, AFileReplacedWhileHeldOpenIsTheOneUsed) {
  const fs::path file = UserDefaults::databasePath();
  auto defaults = UserDefaults::standardUserDefaults();
  ASSERT_TRUE(defaults->setString("old", "k"));
  // Another program moves the file away and puts a database of its own there.
  const fs::path away = file.string() + ".away";
  // On Linux a renamed file stays usable through descriptors that are already open, so an object
  // that relied on its open connection would go on reading "old" from the moved file.
  fs::rename(file, away);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The table and the domain are the ones UserDefaults works with, so the newcomer is a usable
    // database and its value can be read at once.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE defaults (domain TEXT NOT NULL, key TEXT NOT NULL, kind TEXT NOT NULL,"
                           " value BLOB NOT NULL, PRIMARY KEY (domain, key)) WITHOUT ROWID;"
                           "INSERT INTO defaults VALUES ('org.velquin.Velquin', 'k', 'string', 'new')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // The snapshot precedes the next use of the defaults and is compared only after the reset, so
  // anything written to the moved file while its connection is given up would show as well.
  const std::string awayBefore = velquin::testing::readFile(away);

  EXPECT_EQ(defaults->stringForKey("k"), "new");
  ASSERT_TRUE(defaults->setString("newer", "k"));
  UserDefaults::resetForTesting();
  EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey("k"), "newer");
  EXPECT_EQ(velquin::testing::readFile(away), awayBefore) << "the file moved away is left as it was";
}

TEST_F(UserDefaultsTest, TwoProcessesWriteTheSameFileAtOnce) {
  constexpr int kWrites = 50;
  // The first failure's description, or "".
  auto write = [](const char* who) -> std::string {
    auto defaults = UserDefaults::initWithSuiteName("Velquin.tests.shared");
    for (int i = 0; i < kWrites; ++i)
      if (auto written = defaults->setString(who, std::string(who) + std::to_string(i)); !written)
        return written.error().description();
    return "";
  };
  // The file is already open in this process when the child starts.
  ASSERT_TRUE(UserDefaults::initWithSuiteName("Velquin.tests.shared")->setString("before", "fork"));
  // Parent and child now write 50 keys each to one domain. The keys carry the writer's name and do
  // not overlap, so a lost write shows up later as a missing key.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string failed = write("child");
    if (!failed.empty()) std::fprintf(stderr, "child: %s\n", failed.c_str());
    // The result travels in the exit status, since a failed assertion in the child would not reach
    // the parent's test. _exit also skips the destructors and exit handlers inherited from the
    // parent.
    _exit(failed.empty() ? 0 : 1);
  }
  EXPECT_EQ(write("parent"), "");
  int status = 0;
  waitpid(child, &status, 0);
  // The exit status means something only after a normal exit; a child ended by a signal fails
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto defaults = UserDefaults::initWithSuiteName("Velquin.tests.shared");
  for (const char* who : {"parent", "child"})
    for (int i = 0; i < kWrites; ++i) EXPECT_EQ(defaults->stringForKey(std::string(who) + std::to_string(i)), who);
}

TEST_F(UserDefaultsTest, AnUnwritableFolderGivesAnErrorNamingWhy) {
  // Below a regular file no folder can be made, not even by root.
  std::ofstream(home.path() / "blocker") << "file";
  setenv("XDG_CONFIG_HOME", (home.path() / "blocker/config").c_str(), 1);
  auto defaults = UserDefaults::initWithSuiteName("Velquin.tests.unwritable");
  // Both writes run while the list is being built, before the first pass of the loop, and each has
  // to give the same full error.
  for (auto result : {defaults->setData(json, "k"), defaults->setString("v", "k")}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, "NSCocoaErrorDomain");
    EXPECT_EQ(result.error().localizedDescription,
              "无法写入偏好设置文件 " + (home.path() / "blocker/config/velquin/defaults.sqlite3").string() +
                  "：Not a directory");
  }
  // Nothing can exist below a regular file, so for a read this path means an absent value.
  EXPECT_FALSE(defaults->dataForKey("k"));
  EXPECT_TRUE(defaults->removeObjectForKey("k"));  // nothing there to remove
}

// A read that fails must never look like an absent value: the caller would
// take the defaults and save them over the real ones.
TEST_F(UserDefaultsTest, AReadThatFailsIsAnErrorNotAnAbsence) {
  const fs::path file = UserDefaults::databasePath();
  struct Case {
    const char* name;
    std::function<void()> make;     // puts the obstacle in place
    const char* reason;             // the end of the error's description
  } cases[] = {
      {"a folder in place of the file", [&] { fs::create_directories(file); }, "Is a directory"},
      // Opening a FIFO for reading blocks until a writer comes; the read must not.
      {"a FIFO in place of the file", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "不是普通文件"},
      {"a device in place of the file", [&] { fs::create_symlink("/dev/zero", file); }, "不是普通文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a symbolic link itself and does not follow it, so the /dev/zero case is
    // cleared without touching the device.
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    // Without the reset, the standard object of the previous case would be the one to meet the new
    // obstacle.
    UserDefaults::resetForTesting();
    c.make();
    // This read has three outcomes: an error, success without a value, and success with one.
    // dataForKey could not show the difference between the first two.
    auto read = UserDefaults::standardUserDefaults()->readDataForKey("configuration.v1");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().localizedDescription, "无法读取偏好设置文件 " + file.string() + "：" + c.reason);
    // The write has to be refused too; if it recovered as it does from damage, it would replace
    // the obstacle.
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->setData(json, "configuration.v1"));
    EXPECT_TRUE(movedAside(file.parent_path()).empty()) << "nothing moved or replaced";
  }
}

// SQLite opens files the check of the path never saw (the log beside the
// database), and the path can be swapped between the check and the open. A
// FIFO the user may only read, met there, would block the open until a writer
// came; every file SQLite opens must be checked as opened. As an ordinary user
// (root would open the FIFO for writing too, which does not block).
TEST_F(UserDefaultsTest, AFifoWhereSqliteOpensAFileNeverBlocks) {
  const fs::path file = UserDefaults::databasePath();
  const Data stored = {'k', 'e', 'p', 't'};
  ASSERT_TRUE(UserDefaults::standardUserDefaults()->setData(stored, "configuration.v1"));
  // SQLite deletes the log when the last connection to a database closes cleanly, which frees the
  // -wal name for the FIFO; the assertion below makes sure of it.
  UserDefaults::resetForTesting();
  const fs::path log = file.string() + "-wal";
  ASSERT_FALSE(fs::exists(log));
  // Mode 0444 matters: an ordinary user cannot open the FIFO for reading and writing, which leaves
  // the read-only open that would wait for a writer.
  ASSERT_EQ(::mkfifo(log.c_str(), 0444), 0);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  velquin::testing::giveToOrdinaryUser(home.path());

  // The change of user happens in a child, so this process keeps its own rights for the clean-up
  // below. Each way the child can end yields a different text, and only the refusal of the FIFO
  // matches.
  const std::string said = velquin::testing::inChild([] {
    ::alarm(20);  // a blocked open ends the child, and the test fails
    if (!velquin::testing::becomeOrdinaryUser()) return std::string("cannot become an ordinary user");
    auto read = UserDefaults::standardUserDefaults()->readDataForKey("configuration.v1");
    return read ? std::string("read") : read.error().localizedDescription;
  });
  EXPECT_EQ(said, "无法读取偏好设置文件 " + file.string() + "：不是普通文件");
  EXPECT_TRUE(fs::is_fifo(log)) << "left where it was";
  // With the FIFO gone and write permission back, the stored value must still be there: the
  // refused read was not treated as damage.
  fs::remove(log);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(UserDefaults::standardUserDefaults()->dataForKey("configuration.v1"), stored);
}

TEST_F(UserDefaultsTest, AFileLockedByAnotherProgramIsAnError) {
  auto defaults = UserDefaults::standardUserDefaults();
  ASSERT_TRUE(defaults->setData(json, "configuration.v1"));
  // Leaving WAL mode needs the database to itself, so this process has to let go of its connection
  // before the other one changes the journal mode.
  UserDefaults::resetForTesting();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(UserDefaults::databasePath().c_str(), &other), SQLITE_OK);
  // In WAL mode readers carry on during an exclusive transaction. The rollback journal is chosen
  // so that the lock shuts out reading as well.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto read = UserDefaults::standardUserDefaults()->readDataForKey("configuration.v1");
  ASSERT_FALSE(read) << "after the busy timeout";
  EXPECT_EQ(read.error().localizedDescription,
            "无法读取偏好设置文件 " + UserDefaults::databasePath().string() + "：database is locked");

  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Once the lock is gone the same value reads back, so a locked file was not mistaken for a
  // damaged one and replaced.
  EXPECT_EQ(UserDefaults::standardUserDefaults()->readDataForKey("configuration.v1").value(), json);
}

TEST_F(UserDefaultsTest, RunningOutOfFileDescriptorsIsAnError) {
  auto defaults = UserDefaults::standardUserDefaults();
  ASSERT_TRUE(defaults->setData(json, "configuration.v1"));
  UserDefaults::resetForTesting();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  // Only the soft limit is lowered; the hard limit stays, which lets the process raise the soft
  // one again afterwards.
  tight.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> taken;
  // dup takes the lowest free descriptor each time and fails when none is left below the limit, so
  // the loop ends with the table full.
  for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);

  auto read = UserDefaults::standardUserDefaults()->readDataForKey("configuration.v1");

  // Descriptors and limit are restored before the result is checked, because a failed ASSERT
  // leaves the test at once and would starve whatever runs next in this process.
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_FALSE(read);
  // Only the beginning is compared, so the test does not depend on the wording of the reason that
  // follows.
  EXPECT_TRUE(read.error().localizedDescription.starts_with("无法读取偏好设置文件 "))
      << read.error().localizedDescription;
  EXPECT_EQ(UserDefaults::standardUserDefaults()->readDataForKey("configuration.v1").value(), json);
}

TEST_F(UserDefaultsTest, ReadingLeavesAForeignDatabaseAsItWas) {
  const fs::path file = UserDefaults::databasePath();
  fs::create_directories(file.parent_path());
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // A sound database that merely lacks the defaults table: it must count neither as damaged nor
    // as something to set up during a read.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE other (x); INSERT INTO other VALUES (1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const std::string before = velquin::testing::readFile(file);
  auto read = UserDefaults::standardUserDefaults()->readDataForKey("configuration.v1");
  ASSERT_TRUE(read) << read.error().localizedDescription;
  // The read succeeded, and the optional inside it is empty: no such value, rather than an error.
  EXPECT_FALSE(*read);
  // The reset comes before the comparison so that changes made on closing would be caught too.
  UserDefaults::resetForTesting();
  EXPECT_EQ(velquin::testing::readFile(file), before) << "no WAL switch, no table added";
  EXPECT_FALSE(fs::exists(file.string() + "-wal"));
}

TEST_F(UserDefaultsTest, MovingADamagedFileAsideIsToldOnce) {
  const fs::path file = UserDefaults::databasePath();
  velquin::testing::writeFile(file, std::string(4096, 'x'));
  ::testing::internal::CaptureStderr();
  // value() requires the read to have succeeded, so recovering from damage counts as a normal read
  // that finds nothing.
  EXPECT_FALSE(UserDefaults::standardUserDefaults()->readDataForKey("configuration.v1").value());
  const std::string err = ::testing::internal::GetCapturedStderr();
  auto aside = movedAside(file.parent_path());
  // Just the database itself: the damaged file had no log beside it, and none may turn up among
  // the moved files.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(err, "velquin: the user defaults file " + file.string() + " is not a usable database; kept it as " +
                     aside[0].string() + " and started a fresh one.\n");
  // Taking the notice also clears it, so the second call returns nothing and the user is told
  // once.
  EXPECT_EQ(UserDefaults::takeRecoveryNotice(),
            "偏好设置文件 " + file.string() + " 已损坏，已移至 " + aside[0].string() + "；已改用新的偏好设置文件。");
  EXPECT_EQ(UserDefaults::takeRecoveryNotice(), std::nullopt);
}

}  // namespace
}  // namespace platform
