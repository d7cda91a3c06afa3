// The real-session program itself on a private sway session: it chooses the
// foreign-toplevel window system there, says so, follows the front window
// from one program to another and switches each to its rule's method, the
// switch read back from fcitx5.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/user_defaults.h"
#include "tests/session/session_rig.h"
#include "tests/session/wayland/program_on_wayland.h"
#include "tests/support/home.h"
#include "tests/session/wayland/sway_session.h"

namespace velquin::session_testing {
namespace {

using testing::readFile;

TEST(ProgramOnSway, ChoosesTheForeignToplevelsAndSwitchesTheFrontProgramByItsRule) {
  auto& session = SwaySession::shared();
  if (!session.missing().empty()) GTEST_SKIP() << session.missing();
  // zenity (GTK over D-Bus: named after its program) by its rule, foot
  // (text-input-v3: one context with no program name) by its own.
  platform::UserDefaults::resetForTesting();
  const std::string json = R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing", "rules": [
      {"bundleID": "wechat.desktop", "name": "WeChat", "mode": "traditional"},
      {"bundleID": "org.gnome.Terminal.desktop", "name": "Terminal", "mode": "simplified"}]})";
  ASSERT_TRUE(platform::UserDefaults::standardUserDefaults()
                  ->setData(platform::Data(json.begin(), json.end()), "configuration.v1")
                  .has_value());
  ASSERT_TRUE(SwaySession::focus("org.gnome.Terminal"));

  const std::string log = session.directory() + "/program.log";
  const pid_t program = fork();
  if (program == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    execl(VELQUIN_X11_BINARY, VELQUIN_X11_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(program, 0);
  EXPECT_TRUE(eventually([&] { return SessionRig::inspect("Dump").find("NSWindow") != std::string::npos; }, 20))
      << readFile(log);
  // sway gives the settings window the focus once it maps: the user's
  // choices below come after that.
  EXPECT_TRUE(eventually([] { return SwaySession::focusedAppId() == "org.velquin.Velquin"; }, 10));
  EXPECT_NE(readFile(log).find("velquin: 前台窗口由 Wayland（wlr-foreign-toplevel-management，显示 \"" +
                               std::string(std::getenv("WAYLAND_DISPLAY")) + "\"） 告知。\n"),
            std::string::npos)
      << readFile(log);

  // Each choice comes once the program has shown the last one's outcome.
  struct Step {
    const char* appId;
    const char* program;  // as fcitx5 names the focused context (none for text-input-v3 clients)
    const char* method;
    const char* outcome;  // the status line's start
  };
  for (const Step& step : {Step{"VqWeChat", "VqWeChat", "chewing", "\"WeChat → "},
                           Step{"org.gnome.Terminal", "", "pinyin", "\"Terminal → "},
                           Step{"VqWeChat", "VqWeChat", "chewing", "\"WeChat → "}}) {
    SCOPED_TRACE(step.appId);
    ASSERT_TRUE(SwaySession::focus(step.appId)) << "in front: " << SwaySession::focusedAppId() << "\n" << readFile(log);
    EXPECT_TRUE(eventually([&] {
      return SwaySession::focusedAppId() == step.appId && SessionRig::statusLine().find(step.outcome) != std::string::npos &&
             focusedInputContext().program == step.program && focusedInputContext().method == step.method;
    })) << focusedInputContext().program << " types with " << focusedInputContext().method << "; " << SessionRig::statusLine() << "\n"
        << readFile(log);
  }

  kill(program, SIGTERM);
  int status = 0;
  waitpid(program, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << readFile(log);
}

// sway's window events (new, focus, close, mark…) from the moment it is
// made on, until it goes: what the compositor did with each window.
class WindowEvents {
 public:
  explicit WindowEvents(const std::string& file) : file_(file) {
    pid_ = std::stoi(shell("swaymsg -t subscribe -m '[\"window\"]' > " + file_ + " 2>&1 & echo $!").output);
    // Subscribed once the event of a mark made afterwards arrives.
    SwaySession::swaymsg("mark --add velquin-probe");
    started_ = eventually([&] { return events().find("velquin-probe") != std::string::npos; });
    SwaySession::swaymsg("unmark velquin-probe");
  }
  ~WindowEvents() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return started_; }
  std::string events() const { return readFile(file_); }

 private:
  std::string file_;
  pid_t pid_ = -1;
  bool started_ = false;
};

// Keys typed into the front window while a refresh switches its method. On
// sway fcitx5 carries the selection out in the focused client itself, so the
// refresh leaves the keyboard focus where the user types: no window of this
// program comes forward, every key reaches the client in the order typed,
// and none is said to be lost. Typed by a `wtype` that starts before the
// client has the focus: sway 1.7 crashes when fcitx5 takes its keyboard grab
// (a text-input client focused) after a virtual keyboard has come and gone.
struct Typing {
  const char* appId;
  int msPerKey;
};

void PrintTo(const Typing& typing, std::ostream* out) { *out << typing.appId << " every " << typing.msPerKey << " ms"; }

class KeysTypedThroughTheRefresh : public ::testing::TestWithParam<Typing> {};

TEST_P(KeysTypedThroughTheRefresh, ReachTheFrontClientInOrderWithTheFocusNeverMoved) {
  auto& session = SwaySession::shared();
  if (!session.missing().empty()) GTEST_SKIP() << session.missing();
  const Typing typing = GetParam();
  const bool foot = std::string(typing.appId) == "org.gnome.Terminal";
  const std::string typed = session.directory() + "/typed.txt";
  std::remove(typed.c_str());
  // foot's shell hands each character to `cat` as it is typed.
  const std::string start = foot ? "stty -icanon; cat > " + typed : "";
  const std::string setUp = "wtype -s 300 -d 5 '" + start + "' && wtype -k Return";
  shell("(" + setUp + ") > /dev/null 2>&1 < /dev/null &");
  ASSERT_TRUE(SwaySession::focus(typing.appId));
  // fcitx5 hears of the focus a moment after sway gives it.
  ASSERT_TRUE(eventually(
      [] { return shell(std::string(VELQUIN_X11_BINARY) + " --select-baseline keyboard-us").status == 0; }));
  if (foot) {
    ASSERT_TRUE(eventually([&] { return std::ifstream(typed).good(); }));
  }

  WindowEvents windows(session.directory() + "/window-events.txt");
  ASSERT_TRUE(windows.started()) << windows.events();
  std::string text;
  for (int i = 0; i < 3; ++i) text += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  shell("wtype -d " + std::to_string(typing.msPerKey) + " '" + text + "' > /dev/null 2>&1 < /dev/null &");
  // The refresh starts once the typing has: foot has the first keys.
  if (foot) {
    ASSERT_TRUE(eventually([&] { return readFile(typed).size() >= 3; })) << readFile(typed);
  }
  const auto refreshed = shell("timeout -k 2 20 " + std::string(VELQUIN_X11_BINARY) + " --select-session keyboard-us");
  EXPECT_EQ(refreshed.status, 0) << refreshed.output;
  EXPECT_EQ(refreshed.output.find("输入会话同步期间按下的"), std::string::npos) << refreshed.output;
  if (foot) {
    // The refresh ended while keys were still being typed.
    EXPECT_LT(readFile(typed).size(), text.size()) << readFile(typed);
    EXPECT_TRUE(eventually([&] { return readFile(typed).size() >= text.size(); }, 20)) << readFile(typed);
    EXPECT_EQ(readFile(typed), text);
    shell("wtype -M ctrl -k d -m ctrl");
  }
  EXPECT_EQ(SwaySession::focusedAppId(), typing.appId);
  // No window of this program was shown, let alone focused.
  EXPECT_EQ(windows.events().find("org.velquin.Velquin"), std::string::npos) << windows.events();
}

INSTANTIATE_TEST_SUITE_P(ProgramOnSway, KeysTypedThroughTheRefresh,
                         ::testing::Values(Typing{"org.gnome.Terminal", 80}, Typing{"org.gnome.Terminal", 25},
                                           Typing{"VqWeChat", 80}, Typing{"VqWeChat", 25}),
                         [](const ::testing::TestParamInfo<Typing>& each) {
                           return std::string(std::string(each.param.appId) == "VqWeChat" ? "Zenity" : "Foot") +
                                  "Every" + std::to_string(each.param.msPerKey) + "Ms";
                         });

}  // namespace
}  // namespace velquin::session_testing
