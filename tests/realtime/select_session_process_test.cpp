// --select-session ID as a process: one input session refresh for the
// application in front, told by the exit status. The refresh runs on the real
// clock against the mode's 2.0 s limit.
#include <gmock/gmock.h>

#include "tests/cli/program.h"

namespace velquin::testing {
namespace {

constexpr const char* kNotEnabledText = "输入法未启用：com.example.none。请先在系统设置 → 键盘 → 输入法中添加对应输入法。";

struct SessionCase {
  const char* name;
  std::vector<std::string> args;
  const char* desktop;  // desktop.json, or nullptr for the default desktop
  int status;
  std::string out;
  std::string currentAfter;  // the state file's current source; "" when nothing was saved
};
std::ostream& operator<<(std::ostream& out, const SessionCase& c) { return out << c.name; }

const char* const kNoFront = R"({"applications": [{"bundleIdentifier": "com.apple.Terminal"}],
  "inputSources": [{"id": "com.apple.keylayout.ABC", "localizedName": "ABC"},
                   {"id": "com.apple.inputmethod.SCIM.ITABC", "localizedName": "简体拼音", "type": "inputMode"}]})";

class SelectSessionTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SelectSessionTest, EndsWithTheRefreshOutcome) {
  const auto& c = GetParam();
  TemporaryHome home;
  if (c.desktop) writeFile(home.configHome() / "velquin/desktop.json", c.desktop);
  auto result = runProgram(c.args, home, 10);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, c.status) << result.out << result.err;
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(stateFileCurrentSource(home), c.currentAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SelectSessionTest,
    ::testing::Values(
        // Already current: nothing to select, and the refresh verifies it.
        SessionCase{"CurrentSource", {"--select-session", "com.apple.keylayout.ABC"}, nullptr, 0, "", ""},
        SessionCase{"EnabledInputMethod",
                    {"--select-session", "com.apple.inputmethod.SCIM.ITABC"},
                    nullptr,
                    0,
                    "",
                    "com.apple.inputmethod.SCIM.ITABC"},
        // The error object's own rendering, with domain and code, on stdout.
        SessionCase{"NotEnabled",
                    {"--select-session", "com.example.none"},
                    nullptr,
                    1,
                    std::string("Error Domain=Velquin Code=1 \"") + kNotEnabledText +
                        "\" UserInfo={NSLocalizedDescription=" + kNotEnabledText + "}\n",
                    ""},
        // The first occurrence names the source.
        SessionCase{"FirstOccurrenceCounts",
                    {"--select-session", "com.example.none", "--select-session", "com.apple.keylayout.ABC"},
                    nullptr,
                    1,
                    std::string("Error Domain=Velquin Code=1 \"") + kNotEnabledText +
                        "\" UserInfo={NSLocalizedDescription=" + kNotEnabledText + "}\n",
                    ""},
        SessionCase{"EmptyIdentifier",
                    {"--select-session", ""},
                    nullptr,
                    1,
                    "Error Domain=Velquin Code=1 \"输入法未启用：。请先在系统设置 → 键盘 → 输入法中添加对应输入法。\" "
                    "UserInfo={NSLocalizedDescription=输入法未启用：。请先在系统设置 → 键盘 → 输入法中添加对应输入法。}\n",
                    ""},
        SessionCase{"NoFrontApplication",
                    {"--select-session", "com.apple.inputmethod.SCIM.ITABC"},
                    kNoFront,
                    2,
                    "",
                    ""}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velquin::testing
