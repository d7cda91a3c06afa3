// fcitx5 as the real-session program meets it when it is slow, absent,
// refusing or without an input context for the front window: what the
// command-line modes and a selection say, and that they recover.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>

#include "tests/session/session_rig.h"

namespace velquin::session_testing {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* kNoAnswer = "输入法框架 fcitx5 没有应答（org.freedesktop.DBus.Error.NoReply";
constexpr const char* kNotEnabled = "输入法未启用";

struct Mode {
  const char* args;
  int status;
};
// Every mode that asks fcitx5, with its failure status.
constexpr Mode kModes[] = {{"--list-sources", 69}, {"--select-baseline pinyin", 1}, {"--select-session pinyin", 1}};

class FcitxTest : public ::testing::Test {
 protected:
  SessionRig& rig = SessionRig::shared();

  int fcitxPid() const {
    auto reply = shell(
        "dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / "
        "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.fcitx.Fcitx5");
    return std::stoi(reply.output.substr(reply.output.find("uint32") + 6));
  }

  // Each mode fails with the no-answer message and its status, never
  // claiming that pinyin is not enabled.
  void expectNoAnswer(const std::string& program) {
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(mode.args);
      auto ran = shell("timeout -k 2 20 " + program + " " + mode.args);
      EXPECT_EQ(ran.status, mode.status);
      EXPECT_TRUE(contains(ran.output, kNoAnswer)) << ran.output;
      EXPECT_FALSE(contains(ran.output, kNotEnabled)) << ran.output;
    }
  }
};

// A stand-in owner of fcitx5's name on a bus of its own (see fcitx_stand_in).
class StandIn {
 public:
  StandIn(SessionRig& rig, const std::string& mode) : bus_(rig.directory(), "stand-in-" + mode) {
    auto started = shell("(env DBUS_SESSION_BUS_ADDRESS=" + bus_.address() + " " + VELQUIN_FCITX_STAND_IN + " " +
                         mode + " > " + rig.directory() + "/stand-in-" + mode + ".log 2>&1 & echo $!)");
    pid_ = std::stoi(started.output);
    owned_ = eventually([&] {
      return contains(shell("dbus-send --bus=" + bus_.address() +
                            " --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "
                            "string:org.fcitx.Fcitx5")
                          .output,
                      "boolean true");
    });
  }
  ~StandIn() { kill(pid_, SIGKILL); }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  bool owned() const { return owned_; }
  std::string program() const { return "env DBUS_SESSION_BUS_ADDRESS=" + bus_.address() + " " + VELQUIN_X11_BINARY; }

 private:
  PrivateBus bus_;
  int pid_ = -1;
  bool owned_ = false;
};

TEST_F(FcitxTest, TheModesWithoutAWindowNeedNoDisplay) {
  rig.resetClients({"FINDER"});
  const std::string program = std::string("env -u DISPLAY ") + VELQUIN_X11_BINARY;
  auto listed = shell(program + " --list-sources");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.output, "keyboard-us\tKeyboard - English (US)\npinyin\tPinyin\nchewing\tChewing\n");
  EXPECT_EQ(shell(program + " --self-test").status, 0);
  EXPECT_EQ(shell(program + " --privacy-test").status, 0);
  EXPECT_EQ(shell(program + " --select-baseline chewing").status, 0);
  EXPECT_TRUE(eventually([&] { return rig.focusedInputContext().method == "chewing"; }));
}

TEST_F(FcitxTest, AStoppedFcitx5IsReportedAsNotAnsweringAndTheModesRecoverWhenItAnswers) {
  rig.resetClients({"FINDER"});
  const int pid = fcitxPid();
  ASSERT_GT(pid, 0);
  struct Continued {
    int pid;
    ~Continued() { kill(pid, SIGCONT); }
  } continued{pid};
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  expectNoAnswer(VELQUIN_X11_BINARY);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  // Once it has worked off the calls that came while it was stopped.
  ASSERT_TRUE(eventually([&] {
    return shell("dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /controller "
                 "org.fcitx.Fcitx.Controller1.CurrentInputMethod").status == 0;
  }));
  auto selected = shell(std::string("timeout -k 2 20 ") + VELQUIN_X11_BINARY + " --select-session pinyin");
  EXPECT_EQ(selected.status, 0) << selected.output;
  EXPECT_EQ(rig.focusedInputContext().method, "pinyin");
}

TEST_F(FcitxTest, AnOwnerOfFcitx5sNameThatNeverAnswersIsReportedAsNotAnswering) {
  rig.resetClients({"FINDER"});
  StandIn silent(rig, "silent");
  ASSERT_TRUE(silent.owned());
  expectNoAnswer(silent.program());
}

TEST_F(FcitxTest, ASelectionFcitx5RefusesFailsWithItsErrorName) {
  StandIn refusing(rig, "refusing");
  ASSERT_TRUE(refusing.owned());
  auto listed = shell(refusing.program() + " --list-sources");
  EXPECT_EQ(listed.output, "keyboard-us\tKeyboard - English (US)\npinyin\tPinyin\n");
  auto selected = shell(refusing.program() + " --select-baseline pinyin");
  EXPECT_NE(selected.status, 0);
  EXPECT_EQ(selected.output,
            "输入法框架 fcitx5 拒绝了请求（org.fcitx.Fcitx.Error.Refused：the stand-in refuses every selection）。\n");
}

// fcitx5 reports, and selects in, the context that had the focus last when
// the front window has none: the selection must not claim it took hold, nor
// change the method of the program that had the focus before.
TEST_F(FcitxTest, AFrontWindowWithoutAnInputContextIsSaidSoAndNotReportedAsSwitched) {
  // A GTK client makes its input context at its first focus change.
  rig.resetClients({"FINDER", "WECHAT"});
  ASSERT_EQ(rig.focusedInputContext().program, SessionRig::programOf("WECHAT"));
  auto started = shell("(env -u XMODIFIERS -u GTK_IM_MODULE -u QT_IM_MODULE xterm -class VqPlain -title Plain > " +
                       rig.directory() + "/plain.log 2>&1 & echo $!)");
  const int plain = std::stoi(started.output);
  struct Killed {
    int pid;
    ~Killed() { kill(pid, SIGTERM); }
  } killed{plain};
  ASSERT_TRUE(eventually([&] {
    return contains(shell("xprop -id \"$(xdotool getactivewindow)\" WM_CLASS").output, "\"VqPlain\"");
  }, 20));
  ASSERT_TRUE(eventually([&] { return rig.focusedInputContext().program.empty(); }));

  for (const char* mode : {"--select-session", "--select-baseline"}) {
    SCOPED_TRACE(mode);
    auto selected = shell(std::string("timeout -k 2 20 ") + VELQUIN_X11_BINARY + " " + mode + " pinyin");
    EXPECT_EQ(selected.status, 1);
    EXPECT_TRUE(contains(selected.output, "前台窗口没有 fcitx5 输入上下文")) << selected.output;
  }
  rig.bringToFront("WECHAT");
  ASSERT_TRUE(eventually([&] { return rig.focusedInputContext().program == SessionRig::programOf("WECHAT"); }));
  EXPECT_EQ(rig.focusedInputContext().method, "keyboard-us") << "the selection went to the client before";
}

std::string statusLine() {
  return shell("dbus-send --session --print-reply=literal --dest=org.velquin.Velquin /org/velquin/Inspector "
               "org.velquin.Inspector.Dump")
      .output;
}

bool fcitxOnTheBus() {
  return contains(shell("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                        "org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5")
                      .output,
                  "boolean true");
}

// The status line as the inspector shows it (its text, colour and tooltip).
std::string statusLabel() {
  const std::string dump = statusLine();
  const auto tooltip = dump.find("toolTip=\"fcitx5 报告的当前输入法");
  if (tooltip == std::string::npos) return {};
  const auto begin = dump.rfind('\n', tooltip);
  return dump.substr(begin == std::string::npos ? 0 : begin + 1, dump.find('\n', tooltip) - begin - 1);
}

// A switch's outcome on the status line: "<application> → <source>", in the
// ordinary colour, not an error in red.
bool switchedOnStatusLine(const std::string& application) {
  const std::string label = statusLabel();
  return contains(label, "\"" + application + " → ") && contains(label, "color=secondaryLabelColor");
}

int startFcitx(const std::string& log) {
  return std::stoi(shell("(fcitx5 --disable=cloudpinyin,clipboard,notificationitem,notifications,wayland,waylandim > " +
                         log + " 2>&1 & echo $!)")
                       .output);
}

struct StopsOnExit {
  int pid;
  ~StopsOnExit() {
    if (pid > 0) kill(pid, SIGTERM);
  }
};

// fcitx5 started after the program: the client in front is switched, the
// switch verified, and the "not running" error goes once fcitx5 owns its
// name, with no front change.
TEST_F(FcitxTest, Fcitx5StartedAfterTheProgramSwitchesTheClientInFrontAndClearsTheError) {
  rig.resetClients({"DISCORD", "FINDER"});
  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})"));
  kill(fcitxPid(), SIGTERM);
  ASSERT_TRUE(eventually([] { return !fcitxOnTheBus(); }));

  auto program = shell(std::string("(") + VELQUIN_X11_BINARY + " > " + rig.directory() + "/program.log 2>&1 & echo $!)");
  StopsOnExit stopProgram{std::stoi(program.output)};
  // The settings window comes up in front at a plain start, saying that
  // fcitx5 is not running; then Files.
  ASSERT_TRUE(eventually([] { return contains(statusLine(), "输入法框架 fcitx5 没有运行"); }, 10)) << statusLine();
  rig.bringToFront("FINDER");
  ASSERT_TRUE(eventually([] { return contains(statusLine(), "输入法框架 fcitx5 没有运行"); })) << statusLine();

  StopsOnExit stopFcitx{startFcitx(rig.directory() + "/fcitx5-again.log")};
  EXPECT_TRUE(eventually([&] {
    auto focus = rig.focusedInputContext();
    return focus.program == SessionRig::programOf("FINDER") && focus.method == "chewing";
  }, 10)) << rig.focusedInputContext().program << " types with " << rig.focusedInputContext().method;
  EXPECT_TRUE(eventually([] { return switchedOnStatusLine("Files"); }, 10)) << statusLabel();
  EXPECT_FALSE(contains(statusLine(), "没有运行")) << statusLabel();
}

// fcitx5 restarted while the program runs: the next front changes are
// switched and verified as before (the sync window becomes key again).
TEST_F(FcitxTest, Fcitx5RestartedWhileTheProgramRunsSwitchesAndVerifiesAgain) {
  rig.resetClients({"DISCORD", "FINDER"});
  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})"));
  auto program = shell(std::string("(") + VELQUIN_X11_BINARY + " > " + rig.directory() + "/program.log 2>&1 & echo $!)");
  StopsOnExit stopProgram{std::stoi(program.output)};
  ASSERT_TRUE(eventually([] { return contains(statusLine(), "等待应用切换"); }, 10));
  rig.bringToFront("FINDER");
  ASSERT_TRUE(eventually([] { return contains(statusLabel(), "\"Files → Chewing\""); }, 10)) << statusLabel();

  kill(fcitxPid(), SIGTERM);
  ASSERT_TRUE(eventually([] { return !fcitxOnTheBus(); }));
  StopsOnExit stopFcitx{startFcitx(rig.directory() + "/fcitx5-restarted.log")};
  ASSERT_TRUE(eventually(fcitxOnTheBus, 10));
  for (const auto& [role, application, method] :
       {std::tuple{"DISCORD", "Discord", "pinyin"}, std::tuple{"FINDER", "Files", "chewing"}}) {
    SCOPED_TRACE(role);
    rig.bringToFront(role);
    EXPECT_TRUE(eventually([&] { return switchedOnStatusLine(application); }, 10)) << statusLabel();
    auto focus = rig.focusedInputContext();
    EXPECT_EQ(focus.program, SessionRig::programOf(role));
    EXPECT_EQ(focus.method, method);
  }
}

// The session bus going away: the program says so on standard error
// instead of going on with a dead connection.
TEST_F(FcitxTest, TheSessionBusGoingAwayIsSaidOnStandardError) {
  const std::string log = rig.directory() + "/bus-gone.log";
  int program = -1;
  {
    PrivateBus bus(rig.directory(), "session-that-goes");
    auto started = shell("(env DBUS_SESSION_BUS_ADDRESS=" + bus.address() + " " + VELQUIN_X11_BINARY + " > " + log +
                         " 2>&1 & echo $!)");
    program = std::stoi(started.output);
    ASSERT_TRUE(eventually([&] {
      return contains(shell("dbus-send --bus=" + bus.address() +
                            " --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "
                            "string:org.velquin.Velquin")
                          .output,
                      "boolean true");
    }, 10));
  }  // the bus daemon ends here
  struct Stopped {
    int pid;
    ~Stopped() { kill(pid, SIGTERM); }
  } stopProgram{program};
  EXPECT_TRUE(eventually([&] { return contains(shell("cat " + log).output, "velquin: 会话总线已断开"); }))
      << shell("cat " + log).output;
}

}  // namespace
}  // namespace velquin::session_testing
