// The program as a process, given input at the edges: arguments that are not
// UTF-8 or are as long as the system allows, and desktop description files
// that are malformed or many megabytes large. Each run ends with a clear
// message and its status, never a crash, and changes nothing on disk.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/home.h"

namespace velquin::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Starts the program as a child process in a TemporaryHome and judges it from outside, by its exit
// status, ending signal, output streams and the files in that home. The first suite passes extreme
// arguments and demands output that matches byte for byte; the other tests put a malformed
// description, a FIFO or a very large description in place before the start. The expected refusals
// are built from the same identifier that is passed, so a single changed byte in the echo fails
// the comparison.
constexpr const char* kDefaultList =
    "com.apple.keylayout.ABC\tABC\n"
    "com.apple.inputmethod.SCIM.ITABC\t简体拼音\n"
    "com.apple.inputmethod.TCIM.Pinyin\t繁体拼音\n";
constexpr const char* kPrivacyPass = "PASS: sandbox blocked outbound socket with EPERM, including loopback\n";
// Linux refuses to start a program with a longer single argument (MAX_ARG_STRLEN
// is 128 KiB, terminating NUL included).
constexpr std::size_t kLongestArgument = 128 * 1024 - 1;

// The identifier goes in as raw bytes, with no escaping or UTF-8 check, because the program has to
// echo it unchanged. The newline is left to the caller, since rendered() uses the text twice
// within one line.
std::string notEnabled(const std::string& id) {
  return "输入法未启用：" + id + "。请先在系统设置 → 键盘 → 输入法中添加对应输入法。";
}

fs::path stateFile(const TemporaryHome& home) { return home.stateHome() / "velquin/system.json"; }
fs::path defaultsFile(const TemporaryHome& home) { return home.configHome() / "velquin/defaults.sqlite3"; }
fs::path descriptionFile(const TemporaryHome& home) { return home.configHome() / "velquin/desktop.json"; }

// How --select-session prints a failed refresh: the error's full rendering.
std::string rendered(const std::string& description) {
  // The description appears twice, so the longest identifier, 131071 bytes, makes this one line
  // longer than 262142 bytes.
  return "Error Domain=Velquin Code=1 \"" + description + "\" UserInfo={NSLocalizedDescription=" + description + "}";
}

// --- arguments ---

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};
std::ostream& operator<<(std::ostream& out, const ArgumentCase& c) { return out << c.name; }

class EdgeArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(EdgeArgumentsTest, EndWithTheModesOwnOutcomeAndChangeNothing) {
  const ArgumentCase& c = GetParam();
  TemporaryHome home;
  auto result = runProgram(c.args, home);
  EXPECT_EQ(result.signal, 0);
  // Cut to 500 bytes, since some rows echo an argument of 131071 bytes.
  EXPECT_EQ(result.exitStatus, c.status) << result.err.substr(0, 500);
  // Compared whole, so an identifier that was cut or re-encoded shows.
  EXPECT_TRUE(result.out == c.out) << "stdout: " << result.out.size() << " bytes, expected " << c.out.size();
  // EXPECT_TRUE with == instead of EXPECT_EQ, so a mismatch reports two sizes and does not print
  // both texts in full.
  EXPECT_TRUE(result.err == c.err) << "stderr: " << result.err.size() << " bytes, expected " << c.err.size();
  EXPECT_FALSE(fs::exists(stateFile(home))) << "nothing was switched, so the system state is not written";
  EXPECT_FALSE(fs::exists(defaultsFile(home)));
}

const std::string kInvalid = "\xff\xfe\x80";                 // never valid in UTF-8
const std::string kSurrogate = "\xed\xa0\x80";               // an encoded UTF-16 surrogate
const std::string kLong(kLongestArgument, 'x');
// The filler gives up three bytes for the three of kInvalid: 131068 + 3 = 131071, still the
// longest argument allowed. It must stay below kInvalid, because the strings of one file are
// initialized in the order of their definitions.
const std::string kLongMixed = std::string(kLongestArgument - 3, 'y') + kInvalid;

std::vector<std::string> manyArguments() {
  // The only real option comes after 20000 invalid ones, so it is found only if the whole list is
  // searched.
  std::vector<std::string> args(20'000, kInvalid);
  args.push_back("--list-sources");
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, EdgeArgumentsTest,
    ::testing::Values(
        ArgumentCase{"SelectBaselineInvalidUTF8", {"--select-baseline", kInvalid}, 1, "", notEnabled(kInvalid) + "\n"},
        ArgumentCase{"SelectBaselineEnabledIDWithATrailingInvalidByte",
                     {"--select-baseline", "com.apple.inputmethod.SCIM.ITABC\xff"},
                     1,
                     "",
                     notEnabled("com.apple.inputmethod.SCIM.ITABC\xff") + "\n"},
        ArgumentCase{"SelectBaselineLongest", {"--select-baseline", kLong}, 1, "", notEnabled(kLong) + "\n"},
        ArgumentCase{"SelectBaselineLongestEndingInvalid", {"--select-baseline", kLongMixed}, 1, "",
                     notEnabled(kLongMixed) + "\n"},
        // The refresh reports its failure on standard output.
        ArgumentCase{"SelectSessionInvalidUTF8", {"--select-session", kInvalid}, 1,
                     rendered(notEnabled(kInvalid)) + "\n", ""},
        ArgumentCase{"SelectSessionLongest", {"--select-session", kLong}, 1, rendered(notEnabled(kLong)) + "\n", ""},
        ArgumentCase{"ListSourcesAmongOddArguments", {kInvalid, "--list-sources", kSurrogate, kLong}, 0, kDefaultList,
                     ""},
        ArgumentCase{"ListSourcesAfterTwentyThousandArguments", manyArguments(), 0, kDefaultList, ""},
        ArgumentCase{"PrivacyTestAmongOddArguments", {kLongMixed, "--privacy-test", kSurrogate}, 0, kPrivacyPass, ""}),
    [](const auto& param) { return std::string(param.param.name); });

// --- the desktop description file ---

struct DescriptionCase {
  const char* name;
  std::string text;
  std::string says;
};
std::ostream& operator<<(std::ostream& out, const DescriptionCase& c) { return out << c.name; }

class MalformedDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(MalformedDescriptionTest, StopsWithStatus78AndAShortMessageNamingTheFile) {
  const DescriptionCase& c = GetParam();
  TemporaryHome home;
  writeFile(descriptionFile(home), c.text);
  // One argument list serves both modes: --select-baseline takes the identifier, --list-sources
  // has no use for it. The description must stop each of them before it does its work.
  for (const char* mode : {"--list-sources", "--select-baseline"}) {
    auto result = runProgram({mode, "com.apple.inputmethod.SCIM.ITABC"}, home);
    EXPECT_EQ(result.signal, 0) << mode;
    EXPECT_EQ(result.exitStatus, 78) << mode;
    EXPECT_EQ(result.out, "") << mode;
    EXPECT_THAT(result.err, HasSubstr(descriptionFile(home).string() + " is malformed")) << mode;
    EXPECT_THAT(result.err, HasSubstr(c.says)) << mode;
    // The rows of 200000 bytes and of five megabytes would go far past this limit if the message
    // quoted the text.
    EXPECT_LT(result.err.size(), 1000u) << mode << ": the message does not repeat the file";
  }
  EXPECT_TRUE(readFile(descriptionFile(home)) == c.text) << "the description is left as it was";
  EXPECT_FALSE(fs::exists(stateFile(home)));
  EXPECT_FALSE(fs::exists(defaultsFile(home)));
}

// An array and not a pointer, so that sizeof counts the characters after the embedded NUL; the row
// subtracts one for the terminating NUL. A std::string made from a plain const char* would end at
// the embedded one.
constexpr char kWithNul[] = "{\"applications\": [\0], \"inputSources\": []}";

// nested(2) is [[]], which is valid JSON with an array at the top. The row with 100000 levels
// therefore expects a complaint about the top level, which is reached only if the parser survives
// the depth.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedDescriptionTest,
    ::testing::Values(
        DescriptionCase{"Empty", "", "not valid JSON"},
        DescriptionCase{"NumberBeyondDouble",
                        R"({"applications": [], "inputSources": [], "activationNotificationLatency": 1e999})",
                        "not valid JSON: number overflow"},
        DescriptionCase{"InvalidUTF8", "{\"applications\": [{\"localizedName\": \"\xff\"}], \"inputSources\": []}",
                        "not valid JSON"},
        DescriptionCase{"NulByte", std::string(kWithNul, sizeof kWithNul - 1),
                        "not valid JSON"},
        DescriptionCase{"NestedAHundredThousandDeep", nested(100'000), "the top level must be an object"},
        DescriptionCase{"FiveMegabytesWithAMisspeltField",
                        R"({"applications": [{"localizedName": ")" + std::string(5 << 20, 'n') +
                            R"("}], "inputSources": [], "colour": "blue"})",
                        "the top level has an unknown field \"colour\""}),
    [](const auto& param) { return std::string(param.param.name); });

// A FIFO opened for reading waits for a writer that never comes; before the
// run loop starts, no signal would end the program either.
TEST(FifoTest, AFifoInPlaceOfAFileEndsEveryModeWithItsReason) {
  struct Case {
    const char* what;
    // A function and not a path, because each case gets its own home, which does not exist yet
    // when the table is built.
    fs::path (*file)(const TemporaryHome&);
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {"desktop.json, listing", descriptionFile, {"--list-sources"}, 78, "is not a regular file"},
      {"desktop.json, the application", descriptionFile, {}, 78, "is not a regular file"},
      {"defaults.sqlite3, the self-test", defaultsFile, {"--self-test"}, 1, "不是普通文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryHome home;
    // mkfifo creates no parent folders.
    fs::create_directories(c.file(home).parent_path());
    ASSERT_EQ(::mkfifo(c.file(home).c_str(), 0600), 0);
    auto result = runProgram(c.args, home, 10);
    EXPECT_EQ(result.signal, 0) << "it did not end by itself";
    EXPECT_EQ(result.exitStatus, c.status);
    // Joined because the cases differ in stream: a bad description is reported on standard error,
    // a failed self-test on standard output.
    EXPECT_THAT(result.out + result.err, HasSubstr(c.says));
    // Only the file type is queried. Opening the FIFO to read it would make the test itself wait
    // for a writer.
    EXPECT_TRUE(fs::is_fifo(c.file(home))) << "left as it was";
  }
}

TEST(LargeDescriptionTest, AWellFormedDescriptionOfManyMegabytesIsUsed) {
  TemporaryHome home;
  // 5 << 20 is 5242880 bytes, and the name has to come back in the listing at its full length.
  const std::string name(5 << 20, 'N');
  writeFile(descriptionFile(home), R"({"applications": [{"bundleIdentifier": "com.apple.Terminal", "front": true}],
    "inputSources": [{"id": "com.apple.keylayout.ABC", "localizedName": ")" + name + R"(", "current": true}]})");
  auto result = runProgram({"--list-sources"}, home);
  EXPECT_EQ(result.exitStatus, 0) << result.err.substr(0, 500);
  EXPECT_TRUE(result.out == "com.apple.keylayout.ABC\t" + name + "\n") << result.out.size() << " bytes listed";
}

}  // namespace
}  // namespace velquin::testing
