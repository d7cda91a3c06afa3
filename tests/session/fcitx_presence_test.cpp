// What the settings window says about fcitx5 as it comes, goes and changes
// its group, and a status line that never names a switch no longer in
// effect: the real program on the rig, read through its inspector, driven
// with real clicks.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/session/session_rig.h"

namespace velquin::session_testing {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The process has ended (a zombie waiting for its parent counts as ended).
bool processEnded(int pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

constexpr const char* kNoTrayNotice = "\"桌面没有系统托盘，看不到Velquin的托盘图标：关闭此窗口即退出Velquin\"";
constexpr const char* kNotRunning =
    "输入法框架 fcitx5 没有运行（会话总线上没有 org.fcitx.Fcitx5）。请先启动 fcitx5（例如运行 fcitx5 -d），再重试。";

std::string dump() { return SessionRig::inspect("Dump"); }

// The dump's line of the status line: its text, colour and tooltip.
std::string statusLabel() {
  std::istringstream lines(dump());
  for (std::string line; std::getline(lines, line);)
    if (contains(line, "NSTextField wrappingLabel")) return line;
  return {};
}

bool fcitxOnTheBus() {
  return contains(shell("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                        "org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5")
                      .output,
                  "boolean true");
}

int fcitxPid() {
  auto reply = shell(
      "dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / "
      "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.fcitx.Fcitx5");
  const auto at = reply.output.find("uint32");
  return at == std::string::npos ? -1 : std::atoi(reply.output.c_str() + at + 6);
}

struct Stopped {
  int pid;
  ~Stopped() {
    if (pid > 0) kill(pid, SIGTERM);
  }
};

int startFcitx(const std::string& log) {
  return std::stoi(shell("(fcitx5 --disable=cloudpinyin,clipboard,notificationitem,notifications,wayland,waylandim > " +
                         log + " 2>&1 & echo $!)")
                       .output);
}

// Sets the methods of fcitx5's group "Default", as its configuration tool does.
void setGroup(const std::string& methods, int count) {
  ASSERT_EQ(shell("busctl --user call org.fcitx.Fcitx5 /controller org.fcitx.Fcitx.Controller1 "
                  "SetInputMethodGroupInfo 'ssa(ss)' Default us " +
                  std::to_string(count) + " " + methods)
                .status,
            0);
}

// A real click at the centre of the control the inspector lists as KIND NAME.
bool click(const std::string& kind, const std::string& name) {
  std::istringstream lines(SessionRig::inspect("Controls"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string k, n, x, y, w, h;
    std::getline(fields, k, '\t');
    std::getline(fields, n, '\t');
    if (k != kind || n != name) continue;
    std::getline(fields, x, '\t');
    std::getline(fields, y, '\t');
    std::getline(fields, w, '\t');
    std::getline(fields, h, '\t');
    const int cx = std::stoi(x) + std::stoi(w) / 2, cy = std::stoi(y) + std::stoi(h) / 2;
    return shell("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1").status == 0;
  }
  return false;
}

class FcitxPresenceTest : public ::testing::Test {
 protected:
  SessionRig& rig = SessionRig::shared();

  void startProgram() {
    program_.pid = rig.startProgram();
    ASSERT_GT(program_.pid, 0);
    ASSERT_TRUE(SessionRig::waitForSettingsWindow());
  }
  void bringSettingsWindowToFront() {
    shell("xdotool windowactivate --sync $(xdotool search --name '^Velquin 设置$' | head -1)");
  }

  Stopped program_{-1};
};

// fcitx5 absent at the first start: the status line says so at once, in red,
// with what to do; once fcitx5 comes, the error goes and the pickers list its
// methods, with no refresh and no front change.
TEST_F(FcitxPresenceTest, AbsentAtTheFirstStartIsSaidAtOnceAndClearsWhenItComes) {
  kill(fcitxPid(), SIGTERM);
  ASSERT_TRUE(eventually([] { return !fcitxOnTheBus(); }));
  startProgram();
  EXPECT_TRUE(eventually([] {
    const auto label = statusLabel();
    return contains(label, std::string("\"") + kNotRunning + "\"") && contains(label, "color=systemRedColor");
  })) << statusLabel();

  Stopped fcitx{startFcitx(rig.directory() + "/fcitx5-late.log")};
  // The error goes: the waiting text, or the one-time notice of the rig's
  // desktop without a tray if it comes now that no error is shown.
  EXPECT_TRUE(eventually([] {
    const auto label = statusLabel();
    return (contains(label, "\"等待应用切换\"") && contains(label, "color=secondaryLabelColor")) ||
           contains(label, kNoTrayNotice);
  }, 10)) << statusLabel();
  EXPECT_TRUE(eventually([] { return contains(dump(), "item 2 \"Chewing\" object=\"chewing\" (selected)"); }))
      << dump();
  // Gone again while the program runs: said again, without a switch.
  kill(fcitx.pid, SIGTERM);
  fcitx.pid = -1;
  EXPECT_TRUE(eventually([] { return contains(statusLabel(), kNotRunning); }, 10)) << statusLabel();
}

// A program started while fcitx5 was not running has no input context once
// fcitx5 comes: switching it is said to be impossible for that reason, not
// reported as a switch that did not hold (which a retry could mend).
TEST_F(FcitxPresenceTest, AProgramStartedBeforeFcitx5IsToldApartFromASwitchThatDidNotHold) {
  const int ending = fcitxPid();
  kill(ending, SIGTERM);
  // Gone from the display too, not only from the bus: a terminal started
  // while an ending fcitx5 may still own its XIM selection can wait on it
  // before it maps its window.
  ASSERT_TRUE(eventually([ending] { return !fcitxOnTheBus() && processEnded(ending); }, 10));
  Stopped early{std::stoi(shell("(xterm -class VqTerminal -name vqterminal -title EarlyTerminal > " + rig.directory() +
                                "/early.log 2>&1 & echo $!)")
                              .output)};
  // The terminal as the window manager manages it (it has its desktop): a
  // window only created, or looked up again while other windows come and go,
  // can fail the activation below, which nothing of the program then sees.
  std::string terminal;
  ASSERT_TRUE(eventually([&] {
    terminal = trimmed(shell("xdotool search --name '^EarlyTerminal$' | head -n1").output);
    return !terminal.empty() && contains(shell("xprop -id " + terminal + " _NET_WM_DESKTOP").output, " = ");
  }, 10)) << fileText(rig.directory() + "/early.log");
  startProgram();
  Stopped fcitx{startFcitx(rig.directory() + "/fcitx5-late.log")};
  // fcitx5 known to the program: its methods listed (the status line may
  // show the one-time notice of a desktop without a tray meanwhile).
  ASSERT_TRUE(eventually([] { return contains(dump(), "item 2 \"Chewing\" object=\"chewing\" (selected)"); }, 10))
      << dump();
  ActiveWindowSpy spy(rig.directory() + "/active-window.log");
  const auto activation = shell("xdotool windowactivate --sync " + terminal);
  ASSERT_EQ(activation.status, 0) << activation.output;
  EXPECT_TRUE(eventually([] { return contains(statusLabel(), "前台窗口没有 fcitx5 输入上下文"); }, 10))
      << statusLabel() << "; active windows since the activation:" << [&] {
           std::string seen;
           for (const auto& e : spy.entries()) seen += " " + std::to_string(e.time) + " " + e.title;
           return seen;
         }() << "\n" << shell("cat " + rig.directory() + "/program.log").output;
  EXPECT_FALSE(contains(statusLabel(), "未保持")) << statusLabel();
}

// A method removed from fcitx5's group in its configuration and added back:
// the picker shows it as not enabled, then enabled again, once the user is
// back in the settings window, without its refresh button.
TEST_F(FcitxPresenceTest, AGroupChangeShowsWhenTheUserComesBackToTheWindow) {
  startProgram();
  ASSERT_TRUE(eventually([] { return contains(dump(), "item 2 \"Chewing\" object=\"chewing\" (selected)"); }))
      << dump();
  for (const auto& [methods, count, item] :
       {std::tuple{"keyboard-us '' pinyin ''", 2, "item 2 \"未启用 · chewing\" object=\"chewing\" (selected)"},
        std::tuple{"keyboard-us '' pinyin '' chewing ''", 3, "item 2 \"Chewing\" object=\"chewing\" (selected)"}}) {
    SCOPED_TRACE(methods);
    setGroup(methods, count);
    rig.bringToFront("PLAIN");  // the user was in fcitx5's configuration tool
    bringSettingsWindowToFront();
    EXPECT_TRUE(eventually([&] { return contains(dump(), item); })) << dump();
  }
}

// Switching paused and resumed in the settings window: the status line does
// not go on naming the switch made before the pause; the next one is shown.
TEST_F(FcitxPresenceTest, AfterResumingTheStatusLineNamesNoSwitchFromBeforeThePause) {
  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})"));
  startProgram();
  rig.bringToFront("FINDER");
  ASSERT_TRUE(eventually([] { return contains(statusLabel(), "\"Files → Chewing\""); }, 10)) << statusLabel();

  bringSettingsWindowToFront();
  ASSERT_TRUE(click("NSSwitch", "自动切换"));
  ASSERT_TRUE(eventually([] { return contains(statusLabel(), "\"已暂停\""); })) << statusLabel();
  ASSERT_TRUE(click("NSSwitch", "自动切换"));
  EXPECT_TRUE(eventually([] { return contains(statusLabel(), "\"等待应用切换\""); })) << statusLabel();

  rig.bringToFront("FINDER");
  EXPECT_TRUE(eventually([] { return contains(statusLabel(), "\"Files → Chewing\""); }, 10)) << statusLabel();
}

}  // namespace
}  // namespace velquin::session_testing
