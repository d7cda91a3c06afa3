// The real-session program itself on a private sway session: it chooses the
// foreign-toplevel window system there, says so, follows the front window
// from one program to another and switches each to its rule's method, the
// switch read back from fcitx5.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/user_defaults.h"
#include "tests/session/session_rig.h"
#include "tests/session/wayland/sway_session.h"

namespace velquin::session_testing {
namespace {

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string fcitx(const std::string& method) {
  return shell("dbus-send --session --print-reply=literal --dest=org.fcitx.Fcitx5 /controller "
               "org.fcitx.Fcitx.Controller1." + method)
      .output;
}

// The focused input context's line of fcitx5's DebugInfo.
std::string focusedContext() {
  std::istringstream lines(fcitx("DebugInfo"));
  for (std::string line; std::getline(lines, line);)
    if (line.find(" focus:1") != std::string::npos) return line;
  return {};
}

std::string currentMethod() {
  auto method = fcitx("CurrentInputMethod");
  method.erase(0, method.find_first_not_of(" \n"));
  method.erase(method.find_last_not_of(" \n") + 1);
  return method;
}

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
      << fileText(log);
  // sway gives the settings window the focus once it maps: the user's
  // choices below come after that.
  EXPECT_TRUE(eventually([] { return SwaySession::focusedAppId() == "org.velquin.Velquin"; }, 10));
  EXPECT_NE(fileText(log).find("velquin: 前台窗口由 Wayland（wlr-foreign-toplevel-management，显示 \"" +
                               std::string(std::getenv("WAYLAND_DISPLAY")) + "\"） 告知。\n"),
            std::string::npos)
      << fileText(log);

  // Each choice comes once the program has shown the last one's outcome.
  struct Step {
    const char* appId;
    const char* program;  // as fcitx5 names the focused context
    const char* method;
    const char* outcome;  // the status line's start
  };
  for (const Step& step : {Step{"VqWeChat", "program:VqWeChat ", "chewing", "\"WeChat → "},
                           Step{"org.gnome.Terminal", "program: ", "pinyin", "\"Terminal → "},
                           Step{"VqWeChat", "program:VqWeChat ", "chewing", "\"WeChat → "}}) {
    SCOPED_TRACE(step.appId);
    ASSERT_TRUE(SwaySession::focus(step.appId)) << "in front: " << SwaySession::focusedAppId() << "\n" << fileText(log);
    EXPECT_TRUE(eventually([&] {
      return SwaySession::focusedAppId() == step.appId && SessionRig::statusLine().find(step.outcome) != std::string::npos &&
             focusedContext().find(step.program) != std::string::npos && currentMethod() == step.method;
    })) << focusedContext() << " types with " << currentMethod() << "; " << SessionRig::statusLine() << "\n"
        << fileText(log);
  }

  kill(program, SIGTERM);
  int status = 0;
  waitpid(program, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << fileText(log);
}

// Keys typed into foot while a refresh passes through the sync window: on
// Wayland nothing can hold them. What reaches foot comes in the order typed;
// the keys the sync window took are said in the program's line about the
// keys it could not hand on, never more than went missing, and a loss is
// never silent. (A key in flight through fcitx5's keyboard grab as the focus
// moves may reach no client at all: the count cannot include it.)
TEST(ProgramOnSway, KeysTypedThroughTheRefreshArriveOrAreSaid) {
  auto& session = SwaySession::shared();
  if (!session.missing().empty()) GTEST_SKIP() << session.missing();
  ASSERT_TRUE(SwaySession::focus("org.gnome.Terminal"));
  ASSERT_EQ(shell(std::string(VELQUIN_X11_BINARY) + " --select-baseline keyboard-us").status, 0);
  const std::string typed = session.directory() + "/typed.txt";
  ASSERT_EQ(shell("wtype -d 5 'cat > " + typed + "' && wtype -k Return").status, 0);
  ASSERT_TRUE(eventually([&] { return std::ifstream(typed).good(); }));

  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  shell("(wtype -d 25 '" + text + "' && wtype -k Return) > /dev/null 2>&1 < /dev/null &");
  // The refresh (about 0.35 s) runs while the typing (1.15 s) goes on.
  const auto refreshed = shell("timeout -k 2 20 " + std::string(VELQUIN_X11_BINARY) + " --select-session keyboard-us");
  EXPECT_EQ(refreshed.status, 0) << refreshed.output;
  ASSERT_TRUE(eventually([&] { return fileText(typed).ends_with("\n"); }, 10)) << fileText(typed);
  shell("wtype -M ctrl -k d -m ctrl");

  std::string arrived = fileText(typed);
  arrived.pop_back();
  int said = 0;
  const std::string before = "输入会话同步期间按下的 ";
  if (auto at = refreshed.output.find(before); at != std::string::npos)
    said = std::stoi(refreshed.output.substr(at + before.size()));
  RecordProperty("keys_not_handed_on", said);
  EXPECT_LE(arrived.size() + static_cast<std::size_t>(said), text.size()) << arrived << "\n" << refreshed.output;
  if (arrived.size() < text.size()) {
    EXPECT_GT(said, 0) << arrived << "\n" << refreshed.output;
  }
  // What arrived came in the order typed.
  std::size_t next = 0;
  bool inOrder = true;
  for (char c : arrived) {
    const auto at = text.find(c, next);
    if (at == std::string::npos) inOrder = false;
    if (!inOrder) break;
    next = at + 1;
  }
  EXPECT_TRUE(inOrder) << arrived;
}

}  // namespace
}  // namespace velquin::session_testing
