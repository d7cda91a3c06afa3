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
  // sway focuses the settings window a moment after it is there: the focus
  // changes below come after that, or it takes the first one's place.
  EXPECT_TRUE(eventually([] { return SwaySession::focusedAppId() == "org.velquin.Velquin"; }, 10))
      << SwaySession::focusedAppId();
  EXPECT_NE(fileText(log).find("velquin: 前台窗口由 Wayland（wlr-foreign-toplevel-management，显示 \"" +
                               std::string(std::getenv("WAYLAND_DISPLAY")) + "\"） 告知。\n"),
            std::string::npos)
      << fileText(log);

  struct Step {
    const char* appId;
    const char* program;  // as fcitx5 names the focused context
    const char* method;
  };
  for (const Step& step : {Step{"VqWeChat", "program:VqWeChat ", "chewing"},
                           Step{"org.gnome.Terminal", "program: ", "pinyin"},
                           Step{"VqWeChat", "program:VqWeChat ", "chewing"}}) {
    SCOPED_TRACE(step.appId);
    ASSERT_TRUE(SwaySession::focus(step.appId));
    EXPECT_TRUE(eventually([&] {
      return SwaySession::focusedAppId() == step.appId &&
             focusedContext().find(step.program) != std::string::npos && currentMethod() == step.method;
    })) << focusedContext() << " types with " << currentMethod() << "; " << SessionRig::statusLine() << "\n"
        << fileText(log);
  }

  kill(program, SIGTERM);
  int status = 0;
  waitpid(program, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << fileText(log);
}

}  // namespace
}  // namespace velquin::session_testing
