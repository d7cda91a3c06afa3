// Typing through the input session refresh: a person switches to a program and
// types at once, while the program's sync window takes the keyboard focus for
// a moment and gives it back. Every key typed from the front change on must
// reach the program switched to, in the order typed, and none may be taken by
// this program (its menu's shortcuts). The keys are real key events (xdotool
// through XTest) into real clients: an xterm through fcitx5's XIM frontend and
// a GTK entry (zenity) through fcitx5's GTK module, each a fresh one that
// reports what it received.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/session/session_rig.h"

namespace velquin::session_testing {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
    else out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
  }
  return out;
}

// Twice the alphabet: long enough at either speed to span the hand-off even
// when the program notices the front change only at its 0.5 s poll.
constexpr const char* kLetters = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";

// A client started for one typing and the file it reports into.
struct Client {
  pid_t pid = -1;
  std::string window;
  std::string received;  // the file
};

class KeyHandOnTest : public ::testing::Test {
 protected:
  SessionRig& rig = SessionRig::shared();

  void SetUp() override {
    // Every client types with the keyboard layout; Discord, the program the
    // user comes from, with Pinyin, so each switch really changes the method.
    ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "keyboard-us", "traditionalID": "pinyin",
        "rules": [{"bundleID": "discord.desktop", "name": "Discord", "mode": "traditional"}]})"));
    const std::string log = rig.directory() + "/program-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    program_ = fork();
    if (program_ == 0) {
      FILE* out = freopen(log.c_str(), "w", stdout);
      (void)out;
      dup2(STDOUT_FILENO, STDERR_FILENO);
      execl(VELQUIN_X11_BINARY, VELQUIN_X11_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(eventually([&] { return !statusLine().empty(); }, 20)) << "the program did not come up";
  }

  void TearDown() override {
    for (const Client& client : clients_) kill(client.pid, SIGKILL);
    for (const Client& client : clients_) waitpid(client.pid, nullptr, 0);
    if (program_ > 0) {
      kill(program_, SIGTERM);
      if (!eventually([&] { return waitpid(program_, nullptr, WNOHANG) == program_; })) {
        kill(program_, SIGKILL);
        waitpid(program_, nullptr, 0);
      }
    }
  }

  bool programRunning() { return waitpid(program_, nullptr, WNOHANG) == 0; }

  // The status line as the program's inspector describes it.
  std::string statusLine() {
    auto dump = shell("dbus-send --session --print-reply=literal --dest=org.velquin.Velquin /org/velquin/Inspector "
                      "org.velquin.Inspector.Dump");
    std::istringstream lines(dump.output);
    for (std::string line; std::getline(lines, line);)
      if (line.find("NSTextField wrappingLabel") != std::string::npos) return line;
    return "";
  }

  // The program's refresh after a front change is over once the status line
  // has changed from `before`: the switch, or the refresh's failure (which
  // hands the focus back all the same; what the client received is checked
  // on its own). The same failure twice in a row leaves the line as it was;
  // the wait then ends once every attempt of the change is long over.
  void waitForRefreshAfter(const std::string& before) {
    eventually([&] {
      const std::string status = statusLine();
      return !status.empty() && status != before;
    });
  }

  // Each change of the active window from now on, with its title read at
  // once, into a file; returns once the first (the current window) is in.
  std::string spyActiveWindows() {
    static int count = 0;
    const std::string spy = rig.directory() + "/active-" + std::to_string(++count);
    shell("( (timeout 10 stdbuf -oL xprop -root -spy _NET_ACTIVE_WINDOW | while read -r line; do"
          " id=${line##*# }; echo \"$id $(xprop -id \"$id\" _NET_WM_NAME 2>/dev/null)\"; done)"
          " > " + spy + " 2>/dev/null < /dev/null &)");
    EXPECT_TRUE(eventually([&] { return !readFile(spy).empty(); })) << "no spy on the active window";
    return spy;
  }

  // The sync window had the focus and gave it back to the client: the
  // hand-off the keys were typed through.
  void expectHandOffTo(const Client& client, const std::string& spy) {
    EXPECT_TRUE(eventually([&] {
      std::istringstream lines(readFile(spy));
      bool syncWindow = false;
      for (std::string line; std::getline(lines, line);) {
        if (line.find("Velquin · 输入会话同步") != std::string::npos) syncWindow = true;
        else if (syncWindow && std::stoul(line, nullptr, 16) == std::stoul(client.window)) return true;
      }
      return false;
    })) << "no hand-off through the sync window to the client; active windows:\n" << readFile(spy);
  }

  // A fresh client, started and switched once; then the user goes to
  // Discord, so that the client's next activation is a front change.
  Client start(const std::string& kind) {
    Client client;
    static int count = 0;
    client.received = rig.directory() + "/received-" + std::to_string(++count);
    std::string command;
    if (kind == "xterm") {
      // The terminal's line discipline out of the way: every byte as typed,
      // Control-Q included.
      command = "exec xterm -class VqTerminal -name vqterminal -title Typing -e sh -c "
                "'stty raw -echo -ixon; exec dd bs=1 of=" + client.received + " 2>/dev/null'";
    } else {
      // zenity prints the entry's text when Return confirms it.
      command = "exec zenity --entry --class=VqFinder --name=vqfinder --title=Typing --text=Typing > " +
                client.received;
    }
    client.pid = fork();
    if (client.pid == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    clients_.push_back(client);
    EXPECT_TRUE(eventually([&] {
      auto found = shell("xdotool search --onlyvisible --name '^Typing$' | tail -n 1");
      client.window = found.output.substr(0, found.output.find('\n'));
      return !client.window.empty();
    }, 20)) << "the client did not come up";
    clients_.back().window = client.window;
    // The user brings the window they just opened to the front (the window
    // manager may not, with another window mapped just then).
    std::string before = statusLine();
    shell("xdotool windowactivate --sync " + client.window);
    waitForRefreshAfter(before);
    before = statusLine();
    rig.bringToFront("DISCORD");
    waitForRefreshAfter(before);
    return client;
  }

  // The user switches to the client and types at once: the first key goes
  // as soon as the window is active. `keys` are shell commands, in turn.
  // Alt+Tab goes back to the window in front before Discord: the client.
  void switchAndType(const Client& client, const std::vector<std::string>& keys, bool altTab = false) {
    std::string command = altTab ? "xdotool key alt+Tab && timeout 5 sh -c 'until [ \"$(xdotool getactivewindow)\" = " +
                                       client.window + " ]; do :; done'"
                                 : "xdotool windowactivate --sync " + client.window;
    for (const auto& step : keys) command += " && " + step;
    shell(command);
  }

  pid_t program_ = -1;
  std::vector<Client> clients_;
};

struct Typing {
  const char* client;
  int delayMs;
  const char* expected;  // what the client reports for the letters and Return
  bool altTab = false;    // switched to with Alt+Tab, not the activation request
};

void PrintTo(const Typing& typing, std::ostream* out) {
  *out << typing.client << " every " << typing.delayMs << " ms" << (typing.altTab ? " after Alt+Tab" : "");
}

class TypingThroughTheHandOff : public KeyHandOnTest, public ::testing::WithParamInterface<Typing> {};

TEST_P(TypingThroughTheHandOff, EveryKeyReachesTheClientInOrder) {
  const Typing typing = GetParam();
  Client client = start(typing.client);
  const std::string delay = std::to_string(typing.delayMs);
  const std::string spy = spyActiveWindows();
  switchAndType(client, {"xdotool type --delay " + delay + " " + kLetters, "xdotool key Return"}, typing.altTab);
  expectHandOffTo(client, spy);
  EXPECT_TRUE(eventually([&] { return readFile(client.received) == typing.expected; }))
      << "received: \"" << printable(readFile(client.received)) << "\"";
  EXPECT_TRUE(programRunning());
}

INSTANTIATE_TEST_SUITE_P(
    AtTypingSpeeds, TypingThroughTheHandOff,
    ::testing::Values(Typing{"xterm", 80, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\r"},
                      Typing{"xterm", 25, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\r"},
                      Typing{"zenity", 80, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\n"},
                      Typing{"zenity", 25, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\n"},
                      Typing{"xterm", 80, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\r", true},
                      Typing{"zenity", 25, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\n", true}),
    [](const ::testing::TestParamInfo<Typing>& param) {
      return std::string(param.param.client) + "Every" + std::to_string(param.param.delayMs) + "ms" +
             (param.param.altTab ? "AfterAltTab" : "");
    });

// Control-Q during the hand-off is the client's (here a byte to the
// terminal), not the menu's quit item: pressed 0.2 s after the switch, as a
// user would, and pressed once the sync window is seen active, which is
// certain to fall into the hand-off.
class ShortcutDuringTheHandOff : public KeyHandOnTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShortcutDuringTheHandOff, IsTheClientsAndTheProgramKeepsRunning) {
  Client client = start("xterm");
  const std::string syncWindow = shell("xdotool search --name '^Velquin · 输入会话同步$' | head -n 1").output;
  ASSERT_FALSE(syncWindow.empty()) << "no sync window after the refreshes";
  const std::string when =
      GetParam() == std::string("AfterAFifthOfASecond")
          ? "sleep 0.2"
          : "timeout 3 sh -c 'until [ \"$(xdotool getactivewindow)\" = " +
                syncWindow.substr(0, syncWindow.find('\n')) + " ]; do :; done'";
  const std::string spy = spyActiveWindows();
  switchAndType(client, {when, "xdotool key ctrl+q", "xdotool type --delay 80 ok"});
  EXPECT_TRUE(eventually([&] { return readFile(client.received) == "\x11ok"; }))
      << "received: \"" << printable(readFile(client.received)) << "\"";
  expectHandOffTo(client, spy);
  EXPECT_TRUE(programRunning()) << "the program quit";
  EXPECT_FALSE(statusLine().empty()) << "the program does not answer";
}

INSTANTIATE_TEST_SUITE_P(Pressed, ShortcutDuringTheHandOff,
                         ::testing::Values("AfterAFifthOfASecond", "WhileTheSyncWindowIsActive"));

}  // namespace
}  // namespace velquin::session_testing
