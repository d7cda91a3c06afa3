// The command-line modes that do their work and end the process: listing and
// selecting input sources, the two self-checks, and which option wins.
#include <gmock/gmock.h>
#include <sqlite3.h>
#include <stdlib.h>

#include "model/configuration.h"
#include "model/store.h"
#include "platform/foundation/user_defaults.h"
#include "tests/cli/program.h"
#include "tests/support/restricted_child.h"

namespace velquin::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One line per source: identifier, tab, localized name, newline. Tests compare the whole output
// with this text, so the order of the lines counts as well.
constexpr const char* kDefaultList =
    "com.apple.keylayout.ABC\tABC\n"
    "com.apple.inputmethod.SCIM.ITABC\t简体拼音\n"
    "com.apple.inputmethod.TCIM.Pinyin\t繁体拼音\n";
constexpr const char* kPrivacyPass = "PASS: sandbox blocked outbound socket with EPERM, including loopback\n";
constexpr const char* kSelfTestPass = "PASS: default simplified, add, update, delete, Codable and local persistence\n";

// Returns the message without a line end; callers that compare standard error append the newline
// themselves. The identifier is inserted as given, with no quoting or cleaning up.
std::string notEnabled(const std::string& id) {
  return "输入法未启用：" + id + "。请先在系统设置 → 键盘 → 输入法中添加对应输入法。";
}

// Both paths lie in the temporary home's configuration folder. A test that wants its own desktop
// or defaults has to write the file before it starts the program.
fs::path descriptionFile(const TemporaryHome& home) { return home.configHome() / "velquin/desktop.json"; }
fs::path defaultsFile(const TemporaryHome& home) { return home.configHome() / "velquin/defaults.sqlite3"; }

// --- --list-sources ---

struct ListCase {
  const char* name;
  const char* desktop;  // desktop.json, or nullptr for the default desktop
  const char* expected;
};
// Lets GoogleTest show the case by name in its messages; without it the struct would be printed as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const ListCase& c) { return out << c.name; }

class ListSourcesTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListSourcesTest, PrintsOneLinePerEnabledKeyboardSourceAndNothingElse) {
  TemporaryHome home;
  // Without a description no file is written at all, which is how the built-in default desktop
  // gets tested.
  if (GetParam().desktop) writeFile(descriptionFile(home), GetParam().desktop);
  auto result = runProgram({"--list-sources"}, home);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().expected);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, ListSourcesTest,
    ::testing::Values(
        ListCase{"Default", nullptr, kDefaultList},
        // A disabled layout, a palette, and a keyboard source that cannot be
        // selected: none of them is listed.
        ListCase{"NoEnabledKeyboardSource",
                 R"({"applications": [{"bundleIdentifier": "com.apple.Terminal", "front": true}],
                     "inputSources": [
                       {"id": "com.apple.keylayout.ABC", "localizedName": "ABC", "enabled": false},
                       {"id": "com.apple.CharacterPaletteIM", "localizedName": "表情与符号",
                        "category": "palette", "type": "characterPalette", "current": true},
                       {"id": "com.apple.inputmethod.SCIM", "localizedName": "简体中文",
                        "type": "inputMethodWithModes", "selectCapable": false}]})",
                 ""},
        ListCase{"SourcesWithoutNameOrID",
                 R"({"applications": [],
                     "inputSources": [
                       {"id": "com.apple.keylayout.ABC", "localizedName": null, "current": true},
                       {"id": null, "localizedName": "无名"},
                       {"id": "com.apple.inputmethod.TCIM.Pinyin", "localizedName": "繁体拼音", "type": "inputMode"}]})",
                 "com.apple.keylayout.ABC\t\n\t无名\ncom.apple.inputmethod.TCIM.Pinyin\t繁体拼音\n"}),
    [](const auto& param) { return std::string(param.param.name); });

// --- --select-baseline ---

TEST(SelectBaselineTest, SelectsSilentlyAndTheNextRunStartsFromIt) {
  TemporaryHome home;
  auto result = runProgram({"--select-baseline", "com.apple.inputmethod.TCIM.Pinyin"}, home);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stateFileCurrentSource(home), "com.apple.inputmethod.TCIM.Pinyin");

  // A later run loads that state and keeps it: it lists the same sources and
  // leaves the selection where it was.
  auto listed = runProgram({"--list-sources"}, home);
  EXPECT_EQ(listed.out, kDefaultList);
  EXPECT_EQ(stateFileCurrentSource(home), "com.apple.inputmethod.TCIM.Pinyin");

  // Starts from a recorded state rather than an empty home, so this checks that a new selection
  // replaces the earlier one.
  auto again = runProgram({"--select-baseline", "com.apple.keylayout.ABC"}, home);
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(stateFileCurrentSource(home), "com.apple.keylayout.ABC");
}

TEST(SelectBaselineTest, ASelectionThatCannotBeKeptFailsWithTheReason) {
  TemporaryHome home;
  // The state folder is a regular file: the new current source cannot be recorded.
  writeFile(home.stateHome() / "velquin", "a regular file");
  // The state path needs a folder where a file stands, which the system reports as "Not a
  // directory". Standard error carries two messages: the cause of the failed save, then the
  // refusal to switch with code -36.
  auto result = runProgram({"--select-baseline", "com.apple.inputmethod.TCIM.Pinyin"}, home);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr("the simulated system state could not be saved: "));
  EXPECT_THAT(result.err, HasSubstr("Not a directory"));
  EXPECT_THAT(result.err, HasSubstr("系统拒绝切换输入法（-36）。\n"));
}

// A state folder the user may not write to, and a disk that fills up while the
// state file is written: the selection fails, and the state file recorded by
// an earlier run is left whole.
TEST(SelectBaselineTest, AStateFileThatCannotBeWrittenFailsAndTheEarlierOneStays) {
  struct Case {
    const char* name;
    // 0555 takes away the right to create files in the folder; 0755 leaves it, so in the second
    // case the size limit is the only obstacle.
    mode_t folderMode;
    // Passed to runProgram for the second run only; the first run has to write its state file
    // unhindered.
    std::function<bool()> restriction;
    const char* reason;
  };
  // The read-only case also needs an ordinary user, because root is not held back by permission
  // bits. In the other case 64 bytes is less than the state file needs, and the system's text for
  // crossing a file size limit is "File too large".
  const Case cases[] = {
      {"a read-only state folder", 0555, testing::becomeOrdinaryUser, "Permission denied"},
      {"a full disk", 0755, [] { return testing::limitFileSize(64); }, "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryHome home;
    // An unrestricted run records the state that must survive. It selects a different source from
    // the failing run, so an overwrite would show in the file's contents.
    ASSERT_EQ(runProgram({"--select-baseline", "com.apple.inputmethod.SCIM.ITABC"}, home).exitStatus, 0);
    const fs::path folder = home.stateHome() / "velquin";
    const std::string earlier = readFile(folder / "system.json");
    ASSERT_EQ(stateFileCurrentSource(home), "com.apple.inputmethod.SCIM.ITABC");
    // The home changes hands before the folder's mode is set, so that for the ordinary user the
    // mode is what stands in the way.
    testing::giveToOrdinaryUser(home.path());
    fs::permissions(folder, static_cast<fs::perms>(c.folderMode));

    auto result = runProgram({"--select-baseline", "com.apple.inputmethod.TCIM.Pinyin"}, home, 30, c.restriction);
    // Write permission comes back before any check, since the files in the folder cannot be
    // removed without it when the temporary home is cleaned up.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("the simulated system state could not be saved: "));
    EXPECT_THAT(result.err, HasSubstr(c.reason));
    EXPECT_THAT(result.err, HasSubstr("系统拒绝切换输入法（-36）。\n"));
    EXPECT_EQ(readFile(folder / "system.json"), earlier) << "the earlier state file is whole";
    // The temporary name suggests a write beside the real file first; a failed run must leave
    // neither a changed state file nor that temporary one.
    EXPECT_THAT(filesStartingWith(folder, ".system.json.tmp"), ::testing::IsEmpty()) << "nothing half-written left";
  }
}

// Standard output on a full device: the modes that print must not report success.
TEST(OutputFailureTest, AModeWhoseOutputCannotBeWrittenFailsWithALineOnStandardError) {
  for (const char* mode : {"--list-sources", "--self-test", "--privacy-test"}) {
    SCOPED_TRACE(mode);
    TemporaryHome home;
    const fs::path errFile = home.path() / "stderr";
    // The test forks by itself because the program's standard output has to be a device of the
    // test's choosing; standard error goes to a file in the home, which the parent reads
    // afterwards.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Every write to /dev/full fails with "No space left on device", while opening it succeeds,
      // so the error appears only once the program prints or flushes.
      int full = ::open("/dev/full", O_WRONLY);
      int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // _exit skips the exit handlers and buffered output copied from the test process. Status 126
      // differs from the expected 1, so a failed setup cannot pass for the program's own failure.
      if (full < 0 || err < 0) _exit(126);
      dup2(full, 1);
      dup2(err, 2);
      execProgram({mode}, home);
    }
    int status = 0;
    // The error file is complete only after the child has ended, so the wait comes before it is
    // read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The whole file is compared, so the three modes must give the same single line and nothing
    // else.
    EXPECT_EQ(readFile(errFile), "velquin: cannot write to standard output: No space left on device\n");
  }
}

class SelectBaselineNotEnabledTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SelectBaselineNotEnabledTest, FailsWithTheNotEnabledTextAndSwitchesNothing) {
  TemporaryHome home;
  auto result = runProgram({"--select-baseline", GetParam()}, home);
  // A signal of 0 means the process was not killed, which separates a reported error from a crash.
  EXPECT_EQ(result.signal, 0) << "ended in an orderly way";
  EXPECT_GT(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, notEnabled(GetParam()) + "\n");
  // A selection that goes through records its result in this file, so its absence shows that the
  // identifier was turned down beforehand.
  EXPECT_FALSE(fs::exists(home.stateHome() / "velquin/system.json")) << "no switch was attempted";
}

// Identifiers are matched byte for byte: other letter case or a leading space makes a different
// one, and bytes that are not valid UTF-8 must come back unchanged in the message. No name
// generator is given, so the tests are numbered; most of these values could not serve as test
// names.
INSTANTIATE_TEST_SUITE_P(Identifiers, SelectBaselineNotEnabledTest,
                         ::testing::Values("", "com.example.unknown", "COM.APPLE.KEYLAYOUT.ABC",
                                           "com.apple.keylayout.abc", " com.apple.keylayout.ABC",
                                           std::string("com.apple.keylayout.\xff\xfe"),
                                           // installed but not enabled
                                           "com.apple.inputmethod.TCIM.Zhuyin",
                                           // enabled, but not a selectable keyboard source
                                           "com.apple.CharacterPaletteIM", "com.apple.inputmethod.SCIM"));

// --- which mode runs ---

struct DispatchCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};
std::ostream& operator<<(std::ostream& out, const DispatchCase& c) { return out << c.name; }

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

// Status and both output streams are compared in full, so a second mode running after the first
// would show up as extra text.
TEST_P(DispatchTest, TheFirstApplicableStepRunsAlone) {
  TemporaryHome home;
  auto result = runProgram(GetParam().args, home);
  EXPECT_EQ(result.exitStatus, GetParam().status);
  EXPECT_EQ(result.out, GetParam().out);
  EXPECT_EQ(result.err, GetParam().err);
  EXPECT_FALSE(fs::exists(home.dataHome())) << "no scripted run wrote a report";
}

// Whatever the order on the command line, the modes rank as baseline selection, privacy test,
// listing, self-test. --select-baseline counts only when an argument follows, and it takes that
// argument even if it looks like an option: "--select-baseline --list-sources" looks for a source
// called "--list-sources", fails and lists nothing. As the last argument it is passed over, and
// the listing runs.
INSTANTIATE_TEST_SUITE_P(
    Options, DispatchTest,
    ::testing::Values(
        DispatchCase{"PrivacyTest", {"--privacy-test"}, 0, kPrivacyPass, ""},
        DispatchCase{"SelfTest", {"--self-test"}, 0, kSelfTestPass, ""},
        DispatchCase{"PrivacyBeforeSelfTest", {"--self-test", "--privacy-test"}, 0, kPrivacyPass, ""},
        DispatchCase{"PrivacyBeforeList", {"--list-sources", "--privacy-test"}, 0, kPrivacyPass, ""},
        DispatchCase{"ListBeforeSelfTest", {"--self-test", "--list-sources"}, 0, kDefaultList, ""},
        DispatchCase{"BaselineBeforeEverything",
                     {"--privacy-test", "--list-sources", "--select-baseline", "com.apple.inputmethod.SCIM.ITABC"},
                     0,
                     "",
                     ""},
        DispatchCase{"BaselineTakesTheNextOptionAsItsID",
                     {"--select-baseline", "--list-sources"},
                     1,
                     "",
                     notEnabled("--list-sources") + "\n"},
        DispatchCase{"BaselineAsLastArgumentIsIgnored", {"--list-sources", "--select-baseline"}, 0, kDefaultList, ""},
        DispatchCase{"SelfTestNeverStartsTheApplication",
                     {"--self-test", "--select-session", "com.apple.inputmethod.SCIM.ITABC"},
                     0,
                     kSelfTestPass,
                     ""},
        // The launch-time options belong to the application, which a one-shot
        // mode never starts.
        DispatchCase{"ListBeforeSelectSession",
                     {"--select-session", "com.apple.inputmethod.SCIM.ITABC", "--list-sources"},
                     0,
                     kDefaultList,
                     ""},
        DispatchCase{"ListBeforeScriptedRuns",
                     {"--integration-test", "--minimized-regression", "--list-sources"},
                     0,
                     kDefaultList,
                     ""}),
    [](const auto& param) { return std::string(param.param.name); });

// --- --self-test and the user's defaults ---

// Every (domain, key, value) row of the defaults database.
std::vector<std::tuple<std::string, std::string, std::string>> defaultsRows(const fs::path& file) {
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  sqlite3* db = nullptr;
  // Opened read-only so that the check cannot create the database it is inspecting; a missing file
  // is a failure here, not an empty result.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // The message belongs to the connection, so it is read before closing. SQLite can hand back a
    // handle even when opening fails, and that handle still has to be closed.
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  // The fixed order lets two snapshots be compared directly as vectors.
  if (sqlite3_prepare_v2(db, "SELECT domain, key, value FROM defaults ORDER BY domain, key", -1, &statement,
                         nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      auto text = [&](int column) {
        // Pointer and length are used together so that values with embedded zero bytes survive.
        // The pointer is null for NULL and for zero-length values, where the length is 0 and the
        // empty literal stands in.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
      };
      rows.emplace_back(text(0), text(1), text(2));
    }
  }
  // Also reached when preparing failed, where the statement is null and finalizing does nothing.
  // It must precede the close, which fails while a statement is still open.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

TEST(SelfTestDefaultsTest, LeavesNoSuiteBehindAndTheUsersOwnDefaultsAlone) {
  TemporaryHome home;
  Configuration mine;
  // One rule makes the user's configuration differ from an empty one, so a self-test that wrote to
  // the user's own domain would change the stored value.
  mine.rules = {Rule{"com.apple.finder", "Finder", Mode::traditional}};
  ASSERT_TRUE(Store().save(mine));
  platform::UserDefaults::resetForTesting();
  const auto before = defaultsRows(defaultsFile(home));
  // Makes sure there is something to lose: comparing two empty snapshots would prove nothing.
  ASSERT_EQ(before.size(), 1u);

  // Runs twice so that something left by the first run would also be met by the second; the rows
  // must equal the snapshot afterwards.
  for (int run = 0; run < 2; ++run) {
    auto result = runProgram({"--self-test"}, home);
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.out, kSelfTestPass);
  }
  EXPECT_EQ(defaultsRows(defaultsFile(home)), before);
}

TEST(SelfTestDefaultsTest, ADamagedDefaultsFileIsKeptAsideAndTheSelfTestStillPasses) {
  TemporaryHome home;
  // The text does not begin with SQLite's file header, so it cannot be opened as a database; the
  // odd bytes and the length show whether the copy kept aside is exact.
  const std::string garbage = "not a database\x01\x02\xff" + std::string(3000, 'g');
  writeFile(defaultsFile(home), garbage);

  auto result = runProgram({"--self-test"}, home);
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  EXPECT_EQ(result.out, kSelfTestPass);
  // The end of the name is not fixed, so the file is found by its prefix; exactly one may exist.
  const auto aside = filesStartingWith(home.configHome() / "velquin", "defaults.sqlite3.damaged-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readFile(aside.front()), garbage);
  // The query succeeds only if a new database with its defaults table has taken the damaged file's
  // place, so this checks for a working replacement as well as for the absence of rows.
  EXPECT_TRUE(defaultsRows(defaultsFile(home)).empty()) << "the fresh database holds no suite either";
}

TEST(SelfTestDefaultsTest, DefaultsThatCannotBeWrittenFailTheSelfTestWithTheError) {
  TemporaryHome home;
  // The configuration directory is a regular file: no defaults file can be made.
  writeFile(home.configHome(), "a regular file");
  // With a file where the configuration directory should be, the velquin folder below it cannot be
  // created, and the self-test has to report that instead of skipping its persistence check.
  auto result = runProgram({"--self-test"}, home);
  EXPECT_EQ(result.signal, 0);
  EXPECT_NE(result.exitStatus, 0);
  // A failed check is reported like the checks' own verdicts, on standard output.
  EXPECT_THAT(result.out, StartsWith("FAIL: 无法写入偏好设置文件 " + defaultsFile(home).string()));
  EXPECT_THAT(result.out, Not(HasSubstr("PASS")));
  EXPECT_EQ(result.err, "");
}

// SQLite is opened only when the defaults are first used: an installation
// where it cannot be used fails the self-test with the reason, not a crash.
TEST(SelfTestDefaultsTest, ASQLiteWithoutItsFunctionsFailsTheSelfTestNamingTheLibrary) {
  TemporaryHome home;
  const fs::path libraries = home.path() / "lib";
  fs::create_directories(libraries);
  // The copy takes the name the program loads SQLite by, so the dynamic loader accepts it as the
  // real library.
  fs::copy_file(VELQUIN_LIBRARY_WITHOUT_FUNCTIONS, libraries / "libsqlite3.so.0");
  // LD_LIBRARY_PATH is searched before the system's default folders, so the copy is found first.
  // The final 1 replaces a value already set, and the callback returns true only if setenv
  // succeeded.
  auto result = runProgram({"--self-test"}, home, 30, [&] { return ::setenv("LD_LIBRARY_PATH", libraries.c_str(), 1) == 0; });
  EXPECT_EQ(result.signal, 0);
  EXPECT_NE(result.exitStatus, 0);
  // The reason after the path names both the library and the function that could not be found,
  // sqlite3_open_v2.
  EXPECT_THAT(result.out, StartsWith("FAIL: 无法写入偏好设置文件 " + defaultsFile(home).string() +
                                     "：libsqlite3.so.0 缺少 sqlite3_open_v2"));
  EXPECT_THAT(result.out, Not(HasSubstr("PASS")));
}

// --- the simulated system's state file ---

TEST(StateFileTest, AnUnreadableStateFileIsKeptAsideAndTheDescribedSourcesUsed) {
  TemporaryHome home;
  // The JSON breaks off in the middle of the word true, as a file cut short would.
  const std::string garbage = "{\"version\": 1, \"inputSources\": [tru";
  const fs::path stateFile = home.stateHome() / "velquin/system.json";
  writeFile(stateFile, garbage);

  auto result = runProgram({"--list-sources"}, home);
  // A damaged state file is no reason to fail: the listing is complete and the status is 0, while
  // standard error names both the original path and the copy kept aside.
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, kDefaultList);
  EXPECT_THAT(result.err, HasSubstr(stateFile.string()));
  const auto aside = filesStartingWith(stateFile.parent_path(), "system.json.damaged-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readFile(aside.front()), garbage);
  EXPECT_THAT(result.err, HasSubstr(aside.front().string()));
}

TEST(StateFileTest, AMalformedDescriptionFileStopsTheProgramWithItsName) {
  TemporaryHome home;
  // This is well-formed JSON, but it has a key the description does not know. Unlike a damaged
  // state file, it does not make the program fall back on the default desktop: the run fails and
  // names the file.
  writeFile(descriptionFile(home), R"({"applications": [], "inputSources": [], "colour": "blue"})");
  auto result = runProgram({"--list-sources"}, home);
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.out, "") << "nothing is listed from a desktop that could not be read";
  EXPECT_THAT(result.err, HasSubstr(descriptionFile(home).string()));
}

}  // namespace
}  // namespace velquin::testing
