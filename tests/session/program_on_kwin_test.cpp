// The real-session program itself on a private KWin (kwin_wayland
// --virtual): it chooses the KWin script there, says so, and switches each
// window KWin activates to its program's rule, read back from fcitx5 (started
// here on the rig's bus for GTK's D-Bus module: the rig has none of its own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/user_defaults.h"
#include "tests/session/kwin/kwin_session.h"
#include "tests/session/ordinary_user_rig.h"
#include "tests/session/session_rig.h"
#include "tests/session/wayland/program_on_wayland.h"
#include "tests/support/home.h"
#include "tests/support/restricted_child.h"

namespace velquin::session_testing {
namespace {

using testing::readFile;

// fcitx5 as the rig's user, with keyboard-us, pinyin and chewing in its group.
pid_t startFcitx(const std::string& folder) {
  // XDG_CONFIG_HOME must be set by now, because a std::string cannot be built from a null pointer.
  const std::string config = std::string(std::getenv("XDG_CONFIG_HOME")) + "/fcitx5";
  std::filesystem::create_directories(config);
  // The temporary stream closes at the end of the statement, so the profile is on disk before
  // fcitx5 is forked.
  std::ofstream(config + "/profile") << "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                                        "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                                        "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                                        "[Groups/0/Items/2]\nName=chewing\nLayout=\n\n[GroupOrder]\n0=Default\n";
  // With input state not shared, each input context keeps its own method, so switching one window
  // does not change another.
  std::ofstream(config + "/config") << "[Behavior]\nShareInputState=No\nShowInputMethodInformation=False\n";
  testing::giveToOrdinaryUser(config);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open((folder + "/fcitx5.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || !becomeOrdinaryUserIn(folder)) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
    close_range(3, ~0U, 0);
    // With the X11 and Wayland frontends disabled, the test's windows reach fcitx5 through its
    // D-Bus frontend.
    execlp("fcitx5", "fcitx5", "--disable=cloudpinyin,clipboard,notificationitem,notifications,xim,xcb,wayland,waylandim",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Returned without waiting for fcitx5 to be ready; the caller polls for that and later ends and
  // reaps the process.
  return child;
}

TEST(ProgramOnKWin, ChoosesTheKWinScriptAndFollowsTheWindowKWinActivates) {
  auto& session = KWinSession::shared();
  if (!session.missing().empty()) GTEST_SKIP() << session.missing();
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  setenv("GTK_IM_MODULE", "fcitx", 1);  // the windows opened here reach fcitx5 over D-Bus
  const pid_t fcitx5 = startFcitx(session.directory());
  // Waits until the controller answers with Default, the name the profile gives its only group, so
  // the program does not start before fcitx5 can serve it.
  ASSERT_TRUE(eventually([] { return shell("dbus-send --session --print-reply=literal --dest=org.fcitx.Fcitx5 /controller "
                                           "org.fcitx.Fcitx.Controller1.CurrentInputMethodGroup").output.find("Default") != std::string::npos; }, 20)) << readFile(session.directory() + "/fcitx5.log");
  platform::UserDefaults::resetForTesting();
  // A rule's mode selects one of the two IDs: traditional leads to chewing and simplified to
  // pinyin, the methods the steps below expect.
  const std::string json = R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing", "rules": [
      {"bundleID": "wechat.desktop", "name": "WeChat", "mode": "traditional"},
      {"bundleID": "org.gnome.Terminal.desktop", "name": "Terminal", "mode": "simplified"}]})";
  ASSERT_TRUE(platform::UserDefaults::standardUserDefaults()
                  ->setData(platform::Data(json.begin(), json.end()), "configuration.v1")
                  .has_value());

  const std::string log = session.directory() + "/program.log";
  // Unlike fcitx5 and the windows, the program keeps the test's own user. It inherits the desktop
  // and bus variables set above, and the configuration is stored before it starts.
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
  // The searched text stops inside the parenthesis, so whatever the program prints after the comma
  // is not checked.
  EXPECT_NE(readFile(log).find("velquin: 前台窗口由 KDE Plasma（KWin 脚本，"), std::string::npos) << readFile(log);

  // Each new window KWin activates, switched by its rule and read back.
  struct Step {
    const char* appId;
    const char* method;
  };
  // VqWeChat is expected to meet the wechat.desktop rule and so get chewing, which differs from
  // the profile's default pinyin and therefore shows a real switch. org.gnome.Terminal is its
  // rule's bundleID without the .desktop ending and expects pinyin.
  for (const Step& step : {Step{"VqWeChat", "chewing"}, Step{"org.gnome.Terminal", "pinyin"}}) {
    SCOPED_TRACE(step.appId);
    const pid_t window = session.openWindow(step.appId);
    // Program and method come from a single reading, so the right method seen while another window
    // has the focus does not count.
    EXPECT_TRUE(eventually([&] {
      const auto focus = focusedInputContext();
      return focus.program == step.appId && focus.method == step.method;
    })) << focusedInputContext().program << " types with " << focusedInputContext().method << "; " << SessionRig::statusLine() << "\n"
        << readFile(log);
    // Ends and reaps this window before the next one opens, so the steps do not overlap.
    session.close(window);
  }

  kill(program, SIGTERM);
  int status = 0;
  waitpid(program, &status, 0);
  // The program has to turn SIGTERM into an ordinary exit with status 0; being killed by the
  // signal makes WIFEXITED false and fails the test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << readFile(log);
  // Ended last because the focus readings above come from fcitx5; its exit status is not checked.
  kill(fcitx5, SIGTERM);
  waitpid(fcitx5, nullptr, 0);
}

}  // namespace
}  // namespace velquin::session_testing
