// The real-session program as a process, on the rig's private session: the
// command-line modes, the input session refresh with a real client in front,
// automatic switching between real clients, and both scripted runs. What a
// client types with is read from fcitx5: the method of the input context
// that has the focus, and whose it is.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "tests/session/session_rig.h"

namespace velquin::session_testing {
namespace {

std::string describe(const SessionRig::Focus& focus) { return focus.program + " types with " + focus.method; }

// Holds when `condition` holds at every look for `seconds`: what must not
// happen (the focus taken, a method changed) while the program could still
// act on a change, its activation attempts running 1.3 s after it.
bool throughout(const std::function<bool()>& condition, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline)
    if (!condition()) return false;
  return condition();
}

// The span after a front change in which the program's attempts may still
// act: the last at 1.3 s, with the refresh it starts.
constexpr double kAttemptsSpan = 1.3 + 0.5;

class SessionTest : public ::testing::Test {
 protected:
  SessionRig& rig = SessionRig::shared();

  bool typesWith(const std::string& role, const std::string& method) {
    auto focus = rig.focusedInputContext();
    return focus.program == SessionRig::programOf(role) && focus.method == method &&
           rig.activeWindow() == rig.window(role);
  }

  // Waits until a refresh seen by `spy` after its first `seen` entries is
  // over: the sync window came and went, `role`'s client active again.
  bool waitForRefreshOf(const ActiveWindowSpy& spy, std::size_t seen, const std::string& role) {
    const unsigned long client = std::stoul(rig.window(role));
    return eventually([&] {
      const auto active = spy.entries();
      bool syncWindow = false;
      for (std::size_t i = seen; i < active.size(); ++i) syncWindow |= active[i].title == "Velquin · 输入会话同步";
      return syncWindow && active.back().window == client;
    });
  }

  // Waits until the status line reports a switch ("name → method") other
  // than `before`.
  bool waitForNewOutcome(const std::string& before) {
    return eventually([&] {
      const auto line = SessionRig::statusLine();
      return line.find(" → ") != std::string::npos && line != before;
    });
  }

  void expectTypesWith(const std::string& role, const std::string& method) {
    EXPECT_TRUE(eventually([&] {
      auto focus = rig.focusedInputContext();
      return focus.program == SessionRig::programOf(role) && focus.method == method &&
             rig.activeWindow() == rig.window(role);
    })) << "expected " << SessionRig::programOf(role) << " in front typing with " << method << ", but "
        << describe(rig.focusedInputContext()) << " with window " << rig.activeWindow() << " active";
  }
};

TEST(SessionStartTest, WithoutAnXDisplayTheProgramSaysSoAndExits78) {
  auto started =
      shell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE timeout -k 2 20 ") + VELQUIN_X11_BINARY);
  EXPECT_EQ(started.status, 78);
  EXPECT_EQ(started.output,
            "velquin: 无法打开 X 显示 \"\"，也没有 Wayland 合成器（WAYLAND_DISPLAY 未设置）：Velquin 需要在 X11 或 "
            "Wayland 桌面会话中运行。\n");
}

TEST_F(SessionTest, ListsTheCurrentGroupInOrderWithDisplayNames) {
  auto listed = rig.runProgram("--list-sources");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.output, "keyboard-us\tKeyboard - English (US)\npinyin\tPinyin\nchewing\tChewing\n");
}

TEST_F(SessionTest, PrivacyTestProvesTheDenialWhileTheSessionBusAndXServerStayReachable) {
  auto privacy = rig.runProgram("--privacy-test");
  EXPECT_EQ(privacy.status, 0);
  EXPECT_EQ(privacy.output, "PASS: sandbox blocked outbound socket with EPERM, including loopback\n");
  // The same process reached fcitx5 over the session bus and the X server
  // through local sockets: listing needs both.
  EXPECT_EQ(rig.runProgram("--list-sources").status, 0);
}

TEST_F(SessionTest, SelectBaseline) {
  struct Case {
    std::string id;
    int status;
    std::string output;
  };
  // Where a Linux user adds a method: fcitx5's own configuration tool.
  const std::string notEnabled = "。请先在 fcitx5 配置（fcitx5-configtool）中把它加入当前输入法分组。\n";
  const Case cases[] = {
      {"chewing", 0, ""},
      {"keyboard-de", 1, "输入法未启用：keyboard-de" + notEnabled},  // installed, not in the group
      {"no-such-method", 1, "输入法未启用：no-such-method" + notEnabled},
      {"Pinyin", 1, "输入法未启用：Pinyin" + notEnabled},  // identifiers compare exactly
  };
  ASSERT_TRUE(rig.resetClients({"DISCORD"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto selected = rig.runProgram("--select-baseline " + c.id);
    EXPECT_EQ(selected.status, c.status);
    EXPECT_EQ(selected.output, c.output);
  }
  expectTypesWith("DISCORD", "chewing");
}

TEST_F(SessionTest, SelectSessionMakesTheClientInFrontTypeWithTheMethod) {
  for (const std::string role : {"WECHAT", "TERMINAL"}) {
    SCOPED_TRACE(role);
    // From another client, so that a GTK client has made its input context
    // (at its first focus change): the selection is made in that context.
    ASSERT_TRUE(rig.resetClients({"FINDER", role}));
    auto refreshed = rig.runProgram("--select-session pinyin");
    EXPECT_EQ(refreshed.status, 0) << refreshed.output;
    expectTypesWith(role, "pinyin");
  }
}

TEST_F(SessionTest, SelectSessionOfAMethodNotEnabledFailsAndChangesNothing) {
  ASSERT_TRUE(rig.resetClients({"FINDER"}));
  auto refreshed = rig.runProgram("--select-session keyboard-de");
  EXPECT_EQ(refreshed.status, 1);
  EXPECT_EQ(refreshed.output,
            "Error Domain=Velquin Code=1 \"输入法未启用：keyboard-de。请先在 fcitx5 配置（fcitx5-configtool）中把它加入"
            "当前输入法分组。\" UserInfo={NSLocalizedDescription=输入法未启用：keyboard-de。请先在 fcitx5 配置"
            "（fcitx5-configtool）中把它加入当前输入法分组。}\n");
  expectTypesWith("FINDER", "keyboard-us");
}

// The refresh really hands the keyboard focus to this program's sync window
// and back: the window manager's active window goes client → sync window →
// client. A refresh reduced to a bare select never activates the sync window.
TEST_F(SessionTest, SelectSessionTakesTheFocusThroughTheSyncWindowAndGivesItBack) {
  ASSERT_TRUE(rig.resetClients({"DISCORD"}));
  ActiveWindowSpy spy(rig.directory() + "/active-window.log");
  ASSERT_TRUE(spy.started());
  auto refreshed = rig.runProgram("--select-session chewing");
  EXPECT_EQ(refreshed.status, 0) << refreshed.output;
  expectTypesWith("DISCORD", "chewing");

  const unsigned long discord = std::stoul(rig.window("DISCORD"));
  std::vector<ActiveWindowSpy::Entry> active;
  EXPECT_TRUE(eventually([&] {
    active = spy.entries();
    return active.size() >= 3 && active.back().window == discord;
  })) << active.size() << " changes of the active window";
  ASSERT_GE(active.size(), 3u);
  EXPECT_EQ(active.front().window, discord);
  EXPECT_EQ(active.back().window, discord);
  bool syncWindowWasActive = false;
  for (const auto& entry : active) {
    if (entry.window == 0 || entry.window == discord) continue;
    EXPECT_EQ(entry.title, "Velquin · 输入会话同步");
    syncWindowWasActive = true;
  }
  EXPECT_TRUE(syncWindowWasActive);
}

// fcitx5 applies a selection to the input context that had the focus last,
// and its CurrentInputMethod reads that one too. A client whose focus-in
// reaches fcitx5 late (here: stopped while the window manager activates it,
// going on only once the sync window is active) is in front while the client
// before still has fcitx5's focus: a selection sent then would land there,
// and reading the method at once would report it as held. The selection
// waits instead for the front client's own context to have the focus (the
// refresh's focus change brings it) and is verified there; the client
// before keeps its method.
TEST_F(SessionTest, SelectSessionNeverReportsASelectionThatLandedInTheClientBefore) {
  ASSERT_TRUE(rig.resetClients({"DISCORD", "WECHAT"}));
  kill(rig.pid("DISCORD"), SIGSTOP);
  rig.bringToFront("DISCORD");
  const std::string resume = "timeout 5 xprop -root -spy _NET_ACTIVE_WINDOW | while read -r line; do id=$((${line##*# }));"
                             " if [ $id != 0 ] && [ $id != " + rig.window("DISCORD") + " ]; then break; fi; done;"
                             " kill -CONT " + std::to_string(rig.pid("DISCORD"));
  shell("(" + resume + ") > /dev/null 2>&1 < /dev/null &");
  auto refreshed = rig.runProgram("--select-session chewing");
  kill(rig.pid("DISCORD"), SIGCONT);

  EXPECT_EQ(refreshed.status, 0) << refreshed.output;
  EXPECT_EQ(refreshed.output, "");
  expectTypesWith("DISCORD", "chewing");
  rig.bringToFront("WECHAT");
  expectTypesWith("WECHAT", "keyboard-us");  // nothing selected in the client before
}

// The program running with stored rules: each client brought to the front
// types with its rule's method, and the program never keeps the focus.
TEST_F(SessionTest, SwitchesEachClientBroughtToTheFrontToItsRulesMethod) {
  ASSERT_TRUE(rig.resetClients({"DISCORD", "FINDER", "WECHAT"}));
  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing", "rules": [
      {"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"},
      {"bundleID": "wechat.desktop", "name": "微信", "mode": "simplified"}]})"));
  const int pid = rig.startProgram();
  ASSERT_GT(pid, 0) << "the program did not start";

  const std::pair<const char*, const char*> steps[] = {
      {"FINDER", "chewing"}, {"DISCORD", "pinyin"}, {"FINDER", "chewing"}, {"WECHAT", "pinyin"}};
  for (const auto& [role, method] : steps) {
    SCOPED_TRACE(role);
    const std::string before = SessionRig::statusLine();
    rig.bringToFront(role);
    expectTypesWith(role, method);
    EXPECT_TRUE(waitForNewOutcome(before)) << SessionRig::statusLine();
    // Until past the last activation attempt the client stays in front.
    EXPECT_TRUE(throughout([&, role = role, method = method] { return typesWith(role, method); }, kAttemptsSpan))
        << describe(rig.focusedInputContext()) << " with window " << rig.activeWindow() << " active";
  }

  kill(pid, SIGTERM);
  EXPECT_TRUE(eventually([&] { return kill(pid, 0) != 0; })) << "the program did not end on SIGTERM";
}

// The strongest check: what a client really types. zenity prints its entry's
// text when the dialog is confirmed; the same keys give other text in Pinyin
// ("su3" is 苏) and in Chewing (ㄋㄧˇ, 你).
TEST_F(SessionTest, TheClientsTypeTheirRulesMethodsText) {
  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})"));
  ASSERT_TRUE(rig.resetClients({"WECHAT", "FINDER"}));
  const int pid = rig.startProgram();
  ASSERT_GT(pid, 0) << "the program did not start";

  struct Typing {
    const char* role;
    const char* method;
    const char* keys;
    const char* text;
  };
  for (const Typing typing : {Typing{"WECHAT", "pinyin", "n i h a o space Return", "你好\n"},
                              Typing{"FINDER", "chewing", "s u 3 Return Return", "你\n"}}) {
    SCOPED_TRACE(typing.role);
    const std::string before = SessionRig::statusLine();
    rig.bringToFront(typing.role);
    expectTypesWith(typing.role, typing.method);
    EXPECT_TRUE(waitForNewOutcome(before)) << SessionRig::statusLine();  // the refresh is over
    shell(std::string("xdotool key --delay 80 ") + typing.keys);
    const std::string log = rig.directory() + "/" + typing.role + ".log";
    EXPECT_TRUE(eventually([&] { return shell("cat " + log).output == typing.text; }))
        << "typed: " << shell("cat " + log).output;
  }
  kill(pid, SIGTERM);
}

// fcitx5's controller not on the session bus (the program given a bus of its
// own, where fcitx5 neither runs nor is started on demand, as the rig's bus
// would): the command-line modes say so and what to do, with their failure
// statuses; the program itself keeps running.
TEST_F(SessionTest, WithoutFcitx5OnTheBusTheModesSaySoAndTheProgramKeepsRunning) {
  PrivateBus bus(rig.directory(), "session-without-fcitx5");
  const std::string program = "env DBUS_SESSION_BUS_ADDRESS=" + bus.address() + " " + VELQUIN_X11_BINARY;
  const std::string message =
      "输入法框架 fcitx5 没有运行（会话总线上没有 org.fcitx.Fcitx5）。请先启动 fcitx5（例如运行 fcitx5 -d），再重试。";
  struct Case {
    const char* args;
    int status;
    std::string output;
  };
  ASSERT_TRUE(rig.resetClients({"FINDER"}));
  for (const Case& c : {Case{"--list-sources", 69, "velquin: " + message + "\n"},
                        Case{"--select-baseline pinyin", 1, message + "\n"},
                        Case{"--select-session pinyin", 1,
                             "Error Domain=TIS Code=-1 \"" + message + "\" UserInfo={NSLocalizedDescription=" + message +
                                 "}\n"}}) {
    SCOPED_TRACE(c.args);
    auto ran = shell("timeout -k 2 20 " + program + " " + c.args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.output, c.output);
  }

  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})"));
  const int pid = rig.startProgram("DBUS_SESSION_BUS_ADDRESS=" + bus.address(), bus.address());
  ASSERT_GT(pid, 0) << "the program did not start";
  rig.bringToFront("FINDER");  // every attempt of its rule fails
  EXPECT_TRUE(eventually([&] {
    return SessionRig::statusLine(bus.address()).find("fcitx5 没有运行") != std::string::npos;
  })) << SessionRig::statusLine(bus.address());
  EXPECT_TRUE(throughout([&] { return kill(pid, 0) == 0; }, kAttemptsSpan)) << "the program ended without fcitx5";
  expectTypesWith("FINDER", "keyboard-us");
  kill(pid, SIGTERM);
  EXPECT_TRUE(eventually([&] { return kill(pid, 0) != 0; })) << "the program did not end on SIGTERM";
}

// Wake and return to the session over logind, on a system bus of the test's
// own with a stand-in owning org.freedesktop.login1: PrepareForSleep(false)
// and the session's Active becoming true each make the program switch the
// client in front to its rule's method again (after something else changed
// it); the start of a sleep and a session going inactive do not.
TEST_F(SessionTest, WakeAndReturnToTheSessionSwitchTheClientInFrontAgain) {
  PrivateBus bus(rig.directory(), "system");
  const std::string onBus = "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address();
  auto login1 = shell("(env " + onBus + " " + VELQUIN_LOGIN1_STAND_IN + " > " + rig.directory() +
                      "/login1.log 2>&1 & echo $!)");
  const int login1Pid = std::stoi(login1.output);
  struct Stopped {
    int pid;
    ~Stopped() { kill(pid, SIGTERM); }
  } stopLogin1{login1Pid};
  const std::string toBus = "dbus-send --bus=" + bus.address() + " --print-reply ";
  ASSERT_TRUE(eventually([&] {
    return shell(toBus + "--dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.login1")
               .output.find("boolean true") != std::string::npos;
  }));
  auto emit = [&](const std::string& what) {
    return shell(toBus + "--dest=org.freedesktop.login1 /org/freedesktop/login1 org.velquin.Test.Emit string:" + what)
        .status;
  };

  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})"));
  ASSERT_TRUE(rig.resetClients({"FINDER", "DISCORD"}));
  const int pid = rig.startProgram(onBus);
  ASSERT_GT(pid, 0) << "the program did not start";
  ActiveWindowSpy spy(rig.directory() + "/active-window.log");
  ASSERT_TRUE(spy.started());
  std::size_t seen = spy.entries().size();
  rig.bringToFront("FINDER");
  expectTypesWith("FINDER", "chewing");

  struct Case {
    const char* ignored;
    const char* notification;
  };
  for (const Case c : {Case{"sleep", "wake"}, Case{"inactive", "active"}}) {
    SCOPED_TRACE(c.notification);
    // The last switch's refresh is over, and until past its last attempt
    // the client keeps the method.
    ASSERT_TRUE(waitForRefreshOf(spy, seen, "FINDER"));
    EXPECT_TRUE(throughout([&] { return typesWith("FINDER", "chewing"); }, kAttemptsSpan));
    shell("dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /controller "
          "org.fcitx.Fcitx.Controller1.SetCurrentIM string:keyboard-us");
    ASSERT_EQ(emit(c.ignored), 0);
    EXPECT_TRUE(throughout([&] { return rig.focusedInputContext().method == "keyboard-us"; }, kAttemptsSpan))
        << "switched on " << c.ignored;
    seen = spy.entries().size();
    ASSERT_EQ(emit(c.notification), 0);
    expectTypesWith("FINDER", "chewing");
  }
  kill(pid, SIGTERM);
  EXPECT_TRUE(eventually([&] { return kill(pid, 0) != 0; })) << "the program did not end on SIGTERM";
}

nlohmann::json report(const SessionRig& rig, const std::string& name) {
  std::ifstream file(rig.directory() + "/home/.local/share/" + name);
  if (!file) return nullptr;
  return nlohmann::json::parse(file, nullptr, false);
}

TEST_F(SessionTest, ScriptedRunsDriveTheRigsClientsAndPassOnlyWithEverySwitchHeld) {
  struct Run {
    const char* option;
    const char* report;
  };
  for (const Run run : {Run{"--integration-test", "Velquin-integration.json"},
                        Run{"--minimized-regression", "Velquin-minimized-regression.json"}}) {
    SCOPED_TRACE(run.option);
    ASSERT_TRUE(rig.resetClients({"DISCORD", "WECHAT", "TERMINAL", "FINDER"}));
    auto ran = rig.runProgram(run.option, 60);
    EXPECT_EQ(ran.status, 0) << ran.output;
    auto json = report(rig, run.report);
    ASSERT_TRUE(json.is_object()) << run.report;
    EXPECT_EQ(json["passed"], true) << json.dump(2);
  }
}

}  // namespace
}  // namespace velquin::session_testing
