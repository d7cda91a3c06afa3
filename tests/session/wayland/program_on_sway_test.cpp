// The real-session program as a process on a private sway session: the
// command-line modes, the input session refresh with a real client in front,
// switching by rules as sway's focus moves, and the text the clients really
// type (wtype) after each switch. What a client types with is read from
// fcitx5: the method of the input context that has the focus, and whose it is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "tests/session/session_rig.h"
#include "tests/session/wayland/program_on_wayland.h"
#include "tests/session/wayland/sway_session.h"

namespace velquin::session_testing {
namespace {

// The rig's clients: the app_id sway knows each by, the program fcitx5 names
// its input contexts after, and the file its confirmed lines go to.
struct Client {
  const char* role;
  const char* appId;
  const char* program;
  const char* typed;
};
const Client kConsole{"CONSOLE", "org.velquin.Console", "", "CONSOLE.typed"};  // foot running cat, text-input-v3
const Client kNotes{"NOTES", "org.velquin.Notes", "org.velquin.Notes", "NOTES.log"};  // GTK, two windows
const Client kMemo{"MEMO", "org.velquin.Memo", "org.velquin.Memo", "MEMO.log"};  // the same GTK program, one window
const Client kEditor{"EDITOR", "org.velquin.Editor", "qt_line_edit_client", "EDITOR.log"};  // Qt
const Client kWeChat{"WECHAT", "VqWeChat", "VqWeChat", "WECHAT.log"};  // zenity
constexpr const char* kVelquin = "org.velquin.Velquin";  // the program's own windows

// WeChat and Notes have no rule (simplified: pinyin); Editor and Console are traditional.
constexpr const char* kRules = R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing", "rules": [
    {"bundleID": "org.velquin.Editor.desktop", "name": "Editor", "mode": "traditional"},
    {"bundleID": "org.velquin.Console.desktop", "name": "Console", "mode": "traditional"}]})";

std::string describe(const InputFocus& focus) {
  return "\"" + focus.program + "\" types with " + focus.method + ", sway's focus on " + SwaySession::focusedAppId();
}

// Holds when `condition` holds at every look until the program's last
// activation attempt for a front change, with its refresh, is past.
bool throughoutTheAttempts(const std::function<bool()>& condition) {
  return holdsUntil(condition, std::chrono::steady_clock::now() + kAttemptsSpan) && condition();
}

// The titles of the windows sway gives the focus, in order, from its IPC's
// window events: a refresh shows as the focus leaving a window and coming
// back to it, however briefly the sync window had it.
class FocusSpy {
 public:
  explicit FocusSpy(const std::string& file)
      : file_(file), swaymsg_("swaymsg -r -m -t subscribe '[\"window\"]' > " + file) {
    // swaymsg says nothing of the subscription itself: it is in place once a
    // window event of the spy's own (a mark on the focused window) shows.
    subscribed_ = eventually([&] {
      return SwaySession::swaymsg("mark velquin-focus-spy") == 0 &&
             shell("cat " + file_).output.find("velquin-focus-spy") != std::string::npos;
    });
  }
  bool subscribed() const { return subscribed_; }
  std::size_t mark() const { return titles().size(); }
  // Since `mark`: the focus went to `title` and to no other window.
  bool onlyIn(std::size_t mark, const std::string& title) const {
    const auto all = titles();
    if (all.size() <= mark) return false;
    for (std::size_t i = mark; i < all.size(); ++i)
      if (all[i] != title) return false;
    return true;
  }
  std::string since(std::size_t mark) const {
    std::string said;
    const auto all = titles();
    for (std::size_t i = mark; i < all.size(); ++i) said += (said.empty() ? "" : ", ") + all[i];
    return said;
  }

 private:
  std::vector<std::string> titles() const {
    std::vector<std::string> titles;
    std::ifstream events(file_);
    for (std::string line; std::getline(events, line);) {
      auto event = nlohmann::json::parse(line, nullptr, false);
      if (event.is_object() && event.value("change", "") == "focus" && event.contains("container"))
        titles.push_back(event["container"].value("name", ""));
    }
    return titles;
  }

  std::string file_;
  Process swaymsg_;
  bool subscribed_ = false;
};

class ProgramOnSway : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session.missing().empty()) GTEST_SKIP() << session.missing();
  }

  bool typesWith(const Client& client, const std::string& method) {
    auto focus = focusedInputContext();
    return focus.program == client.program && focus.method == method && SwaySession::focusedAppId() == client.appId;
  }
  void expectTypesWith(const Client& client, const std::string& method) {
    EXPECT_TRUE(eventually([&] { return typesWith(client, method); }))
        << "expected " << client.appId << " in front typing with " << method << ", but " << describe(focusedInputContext());
  }

  // The user's choice of `client`, once fcitx5 gives its input context the
  // focus; from another client first, so that it is a real focus change.
  bool bringToFront(const Client& client) {
    const Client& other = client.role == std::string(kWeChat.role) ? kEditor : kWeChat;
    if (SwaySession::focusedAppId() == client.appId && !SwaySession::focus(other.appId)) return false;
    return SwaySession::focus(client.appId) &&
           eventually([&] { return focusedInputContext().program == client.program; });
  }
  // Every client in `clients` back to the keyboard layout, the last in front.
  bool resetClients(const std::vector<Client>& clients) {
    for (const auto& client : clients)
      if (!bringToFront(client) || !selectInFcitx5("keyboard-us") ||
          !eventually([] { return focusedInputContext().method == "keyboard-us"; }))
        return false;
    return true;
  }

  // The last line a client confirmed, without the GTK client's "N: " (the
  // number of its window).
  std::string lastTyped(const Client& client) {
    std::ifstream file(session.directory() + "/" + client.typed);
    std::string line, last;
    while (std::getline(file, line)) last = line;
    if (client.typed != std::string(kEditor.typed) && last.size() > 3 && last[1] == ':') last.erase(0, 3);
    return last;
  }
  std::size_t linesTyped(const Client& client) {
    std::ifstream file(session.directory() + "/" + client.typed);
    std::size_t lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
  }

  // The program started with its settings window, which sway focuses once
  // the program asks (a moment after the window is there): the test's own
  // focus changes come after that.
  bool startedInFront(const RunningProgram& program) {
    return program.pid() > 0 && eventually([] { return SwaySession::focusedAppId() == kVelquin; }, 10);
  }

  // Waits until the status line reports a switch ("name → method") other than `before`.
  static bool waitForNewOutcome(const std::string& before) {
    return eventually([&] {
      const auto line = SessionRig::statusLine();
      return line.find(" → ") != std::string::npos && line != before;
    });
  }

  SwaySession& session = SwaySession::shared();
};

TEST_F(ProgramOnSway, TheModesThatNeedNoWindowServeTheSession) {
  auto listed = runProgram("--list-sources");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.output, "keyboard-us\tKeyboard - English (US)\npinyin\tPinyin\nchewing\tChewing\n");
  // The sandbox holds while the session bus and the compositor stay reachable.
  auto privacy = runProgram("--privacy-test");
  EXPECT_EQ(privacy.status, 0);
  EXPECT_EQ(privacy.output, "PASS: sandbox blocked outbound socket with EPERM, including loopback\n");

  ASSERT_TRUE(resetClients({kEditor}));
  auto selected = runProgram("--select-baseline chewing");
  EXPECT_EQ(selected.status, 0) << selected.output;
  expectTypesWith(kEditor, "chewing");
  // And the client really types with it: "su3" is 你 in Chewing, Return choosing it.
  const std::size_t before = linesTyped(kEditor);
  Typist typist({"su3", "-k", "Return", "-k", "Return"}, 0);
  ASSERT_TRUE(typist.ready()) << "wtype's keyboard never appeared";
  EXPECT_TRUE(typist.finished());
  EXPECT_TRUE(eventually([&] { return linesTyped(kEditor) > before; })) << "nothing typed";
  EXPECT_EQ(lastTyped(kEditor), "你");
}

// The refresh goes through the program's own Wayland window and gives the
// focus back: each kind of client in front types with the method afterwards.
TEST_F(ProgramOnSway, SelectSessionMakesTheClientInFrontTypeWithTheMethod) {
  for (const Client& client : {kWeChat, kEditor, kConsole, kMemo}) {
    SCOPED_TRACE(client.appId);
    ASSERT_TRUE(resetClients({client}));
    auto refreshed = runProgram("--select-session pinyin");
    EXPECT_EQ(refreshed.status, 0) << refreshed.output;
    expectTypesWith(client, "pinyin");
  }
}

// The running program with stored rules: A, B, A and the terminal, each
// switch verified in the front client's own input context, and the client
// kept in front past the program's last activation attempt.
TEST_F(ProgramOnSway, SwitchesEachClientBroughtToTheFrontToItsRulesMethod) {
  ASSERT_TRUE(resetClients({kEditor, kNotes, kConsole, kWeChat}));
  ASSERT_TRUE(storeConfiguration(kRules));
  RunningProgram program(session.directory() + "/program.log");
  ASSERT_TRUE(startedInFront(program)) << "the program did not start, or sway never focused its settings window";

  const std::pair<Client, const char*> steps[] = {
      {kEditor, "chewing"}, {kWeChat, "pinyin"}, {kEditor, "chewing"}, {kConsole, "chewing"}};
  for (const auto& [client, method] : steps) {
    SCOPED_TRACE(client.appId);
    const std::string before = SessionRig::statusLine();
    ASSERT_TRUE(SwaySession::focus(client.appId));
    expectTypesWith(client, method);
    EXPECT_TRUE(waitForNewOutcome(before)) << SessionRig::statusLine();
    EXPECT_TRUE(throughoutTheAttempts([&, client = client, method = method] { return typesWith(client, method); }))
        << describe(focusedInputContext());
  }
  EXPECT_TRUE(program.stop()) << "the program did not end on SIGTERM";
  // Qt's Wayland plugin has no window opacity: a sync window that asked for
  // one would have said so at every refresh.
  const auto said = shell("cat " + session.directory() + "/program.log").output;
  EXPECT_EQ(said.find("does not support setting window opacity"), std::string::npos) << said;
}

// fcitx5 keeps a method per window: each of the GTK program's two windows
// brought to the front is switched in its own input context, and the focus
// stays in the window the user chose, never moved by the refresh.
TEST_F(ProgramOnSway, EveryWindowOfAProgramTypesWithItsRulesMethod) {
  ASSERT_TRUE(resetClients({kWeChat}));
  for (const char* title : {"Notes 1", "Notes 2"}) {
    ASSERT_EQ(SwaySession::swaymsg(std::string("[title=\"") + title + "\"] focus"), 0);
    ASSERT_TRUE(eventually([] { return focusedInputContext().program == kNotes.program; }));
    ASSERT_TRUE(selectInFcitx5("keyboard-us"));
  }
  ASSERT_TRUE(storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing", "rules": [
      {"bundleID": "org.velquin.Notes.desktop", "name": "Notes", "mode": "traditional"}]})"));
  RunningProgram program(session.directory() + "/program.log");
  ASSERT_TRUE(startedInFront(program)) << "the program did not start, or sway never focused its settings window";
  FocusSpy spy(session.directory() + "/focus.log");
  ASSERT_TRUE(spy.subscribed()) << "swaymsg never subscribed to sway's window events";

  for (const char* title : {"Notes 1", "Notes 2", "Notes 1"}) {
    SCOPED_TRACE(title);
    const auto mark = spy.mark();
    ASSERT_EQ(SwaySession::swaymsg(std::string("[title=\"") + title + "\"] focus"), 0);
    expectTypesWith(kNotes, "chewing");
    EXPECT_TRUE(throughoutTheAttempts([&] {
      return typesWith(kNotes, "chewing") && SwaySession::focusedTitle() == title;
    })) << describe(focusedInputContext()) << ", window " << SwaySession::focusedTitle()
        << "; focus since: " << spy.since(mark) << "; " << SessionRig::statusLine();
    // On Wayland the refresh moves no focus: no window of the program's came in between.
    EXPECT_TRUE(spy.onlyIn(mark, title)) << "focus since: " << spy.since(mark);
  }
  EXPECT_TRUE(program.stop()) << "the program did not end on SIGTERM";
}

// The strongest check: what the clients really type after each switch. The
// same keys give other text in Pinyin ("nihao " is 你好) and in Chewing
// ("su3" is 你, Return choosing it).
struct Typing {
  Client client;
  const char* method;
  std::vector<std::string> keys;
  const char* text;
};

class ProgramOnSwayTyping : public ProgramOnSway {
 protected:
  void typeAfterEachSwitch(const std::vector<Typing>& typings) {
    ASSERT_TRUE(resetClients({kEditor, kMemo, kConsole, kWeChat}));
    ASSERT_TRUE(storeConfiguration(kRules));
    RunningProgram program(session.directory() + "/program.log");
    ASSERT_TRUE(startedInFront(program)) << "the program did not start, or sway never focused its settings window";
    for (const auto& typing : typings) {
      SCOPED_TRACE(typing.client.appId);
      // From a client that is no text-input-v3 one (the keyboard comes first).
      ASSERT_TRUE(SwaySession::focus(typing.client.role == std::string(kEditor.role) ? kWeChat.appId : kEditor.appId));
      const std::size_t linesBefore = linesTyped(typing.client);
      const std::string before = SessionRig::statusLine();
      // Keys 3 s on: the focus change, the switch and its refresh come first.
      Typist typist(typing.keys, 3);
      ASSERT_TRUE(typist.ready()) << "wtype's keyboard never appeared";
      ASSERT_TRUE(SwaySession::focus(typing.client.appId));
      expectTypesWith(typing.client, typing.method);
      EXPECT_TRUE(waitForNewOutcome(before)) << SessionRig::statusLine();
      EXPECT_EQ(linesTyped(typing.client), linesBefore) << "typed before the switch was over";
      EXPECT_TRUE(typist.finished());
      EXPECT_TRUE(eventually([&] { return linesTyped(typing.client) > linesBefore; }));
      EXPECT_EQ(lastTyped(typing.client), typing.text);
    }
    EXPECT_TRUE(program.stop()) << "the program did not end on SIGTERM";
  }
};

TEST_F(ProgramOnSwayTyping, TheQtProgramAndFootTypeTheirRulesMethodsText) {
  typeAfterEachSwitch({{kEditor, "chewing", {"su3", "-k", "Return", "-k", "Return"}, "你"},
                       {kConsole, "chewing", {"su3", "-k", "Return", "-k", "Return"}, "你"}});
}

// The GTK program of the rig (one window), through fcitx5's GTK module.
TEST_F(ProgramOnSwayTyping, TheGtkProgramTypesItsRulesMethodsText) {
  typeAfterEachSwitch({{kMemo, "pinyin", {"nihao ", "-k", "Return"}, "你好"}});
}

// The user's own choice of another window while the refresh for the window
// before it is under way (its selection made, its check and activation
// attempts still to come): on Wayland the refresh moves no focus, so the
// program never takes the focus from the user's choice, and the chosen
// client types with its own rule's method.
TEST_F(ProgramOnSway, TheUsersOwnFocusChangeDuringARefreshKeepsTheFocus) {
  ASSERT_TRUE(resetClients({kEditor, kWeChat}));
  ASSERT_TRUE(storeConfiguration(kRules));
  RunningProgram program(session.directory() + "/program.log");
  ASSERT_TRUE(startedInFront(program)) << "the program did not start, or sway never focused its settings window";

  ASSERT_TRUE(SwaySession::focus(kEditor.appId));
  // The Editor's refresh has made its selection: its check and attempts
  // follow over the next 1.3 s, and the user chooses WeChat meanwhile.
  ASSERT_TRUE(eventually([&] { return typesWith(kEditor, "chewing"); }))
      << "the refresh for the Editor never selected its method; " << describe(focusedInputContext());
  ASSERT_TRUE(SwaySession::focus(kWeChat.appId));
  expectTypesWith(kWeChat, "pinyin");
  EXPECT_TRUE(throughoutTheAttempts([&] { return SwaySession::focusedAppId() == kWeChat.appId; }))
      << "the focus left the user's choice: " << describe(focusedInputContext());
  EXPECT_TRUE(program.stop()) << "the program did not end on SIGTERM";
}

// Sessions the program cannot serve say so, with a status a session's start
// script can tell from success: GNOME on Wayland (its Shell answers neither
// route), and a compositor that offers neither the foreign-toplevel protocol
// nor KWin's scripting.
TEST_F(ProgramOnSway, ASessionItCannotServeIsSaidWithAFailureStatus) {
  auto gnome = runProgram("", "XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME");
  EXPECT_NE(gnome.status, 0);
  EXPECT_NE(gnome.status, -1) << "ended by a signal";
  EXPECT_NE(gnome.output.find("GNOME 的 Wayland 会话中，Velquin 需要 GNOME Shell 扩展才能得知前台窗口，该扩展尚未提供。"
                              "请暂时改用 GNOME 的 X11 会话（Xorg）。"),
            std::string::npos)
      << gnome.output;

  Process bare(std::string(VELQUIN_BARE_WAYLAND_DISPLAY) + " wayland-bare > " + session.directory() + "/bare.log 2>&1");
  ASSERT_TRUE(eventually([&] { return shell("cat " + session.directory() + "/bare.log").output == "ready\n"; }));
  auto neither = runProgram("", "WAYLAND_DISPLAY=wayland-bare XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway");
  EXPECT_NE(neither.status, 0);
  EXPECT_NE(neither.status, -1) << "ended by a signal";
  EXPECT_NE(neither.output.find("Wayland 合成器（显示 \"wayland-bare\"）既不提供 wlr-foreign-toplevel-management 协议，"
                                "会话总线上也没有 KWin（org.kde.KWin）：Velquin 无法得知前台窗口。"),
            std::string::npos)
      << neither.output;
}

}  // namespace
}  // namespace velquin::session_testing
