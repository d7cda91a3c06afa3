// Windows, screens and the X server on the real session. fcitx5 keeps an
// input context per window, so every window of a program must be switched,
// and the focus handed back to the window the user was in; programs are
// recognized by the identities their windows declare; every screen of a
// display counts; the X server or the window manager going away is said in
// the program's own words. The workspace itself is also driven in this
// process, against the rig's X server: its activation notifications, the
// events xcb queued behind a reply, and when a process counts as ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/session/workspace/x11_connection.h"
#include "platform/workspace/workspace.h"
#include "tests/session/session_rig.h"

namespace velquin::session_testing {
namespace {

using namespace std::chrono_literals;

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

const std::string kFcitx =
    "dbus-send --session --print-reply=literal --dest=org.fcitx.Fcitx5 /controller org.fcitx.Fcitx.Controller1.";

// The method of the input context that has the focus, and whose program.
std::string focusedContext() {
  std::string info = shell(kFcitx + "DebugInfo").output;
  std::string program;
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("focus:1") == std::string::npos) continue;
    auto at = line.find("program:");
    auto end = line.find(" frontend:");
    if (at != std::string::npos && end != std::string::npos) program = line.substr(at + 8, end - at - 8);
  }
  std::string method = shell(kFcitx + "CurrentInputMethod").output;
  auto first = method.find_first_not_of(" \n");
  method = first == std::string::npos ? "" : trimmed(method.substr(first));
  return program + " types with " + method;
}

// The program, with `environment` (VAR=VALUE ...) before it; its standard
// output and error go to `log`.
std::unique_ptr<Process> startProgram(const std::string& environment, const std::string& log) {
  return std::make_unique<Process>("env " + environment + " " + VELQUIN_X11_BINARY + " > " + log + " 2>&1");
}

std::string inspectorDump() {
  return shell("dbus-send --session --print-reply=literal --dest=org.velquin.Velquin /org/velquin/Inspector "
               "org.velquin.Inspector.Dump")
      .output;
}

// The program has started on `display`: it answers on the bus, and the
// settings window it opens at a plain start is active (the window manager
// may or may not have given it the focus at once; activated here, a late
// activation of its own can no longer race with the user's).
bool programStarted(const std::string& display) {
  if (!eventually([] { return inspectorDump().find("NSWindow") != std::string::npos; }, 10)) return false;
  const std::string onDisplay = "env DISPLAY=" + display + " ";
  shell(onDisplay + "timeout 5 xdotool search --sync --name '^Velquin 设置$' windowactivate --sync");
  return trimmed(shell(onDisplay + "xdotool getactivewindow getwindowname").output) == "Velquin 设置";
}

// The dump's line for the status line (the wrapping label at the bottom).
std::string statusLine() {
  std::istringstream lines(inspectorDump());
  for (std::string line; std::getline(lines, line);)
    if (line.find("NSTextField wrappingLabel") != std::string::npos) return line;
  return {};
}

// A two_window_client (tests/session/two_window_client.cpp) on `display`.
class TwoWindowClient {
 public:
  TwoWindowClient(const std::string& display, const std::string& title, const std::string& wmClass,
                  const std::string& property, const std::string& log)
      : display_(display), log_(log) {
    process_ = std::make_unique<Process>("env DISPLAY=" + display + " " + VELQUIN_TWO_WINDOW_CLIENT + " " + title +
                                         " " + wmClass + " " + property + " > " + log + " 2>&1");
    eventually([&] { return fileText(log_).find("window 2 ") != std::string::npos; }, 20);
    std::istringstream lines(fileText(log_));
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("window ")) windows_.push_back(line.substr(9));
    // The window manager has both under management once the second is active.
    eventually([&] { return windows_.size() == 2 && activeWindow() == windows_[1]; }, 20);
  }

  const std::string& window(int n) const { return windows_.at(n - 1); }
  pid_t pid() const { return process_->pid(); }
  std::string activeWindow() const { return trimmed(shell("env DISPLAY=" + display_ + " xdotool getactivewindow").output); }
  void bringToFront(int n) const { shell("env DISPLAY=" + display_ + " xdotool windowactivate --sync " + window(n)); }
  // Every line confirmed so far, "N: TEXT".
  std::string typed() const {
    std::string lines;
    std::istringstream all(fileText(log_));
    for (std::string line; std::getline(all, line);)
      if (!line.starts_with("window ") && line.size() > 2 && line[1] == ':') lines += line + "\n";
    return lines;
  }
  void resetMethods() const {
    for (int n : {1, 2}) {
      bringToFront(n);
      shell(kFcitx + "SetCurrentIM string:keyboard-us");
    }
  }

 private:
  std::string display_, log_;
  std::unique_ptr<Process> process_;
  std::vector<std::string> windows_;
};

// Every change of a screen's _NET_ACTIVE_WINDOW, as xprop -spy prints it:
// the window in decimal, or 0 while none is active.
class ActiveWindowSpy {
 public:
  ActiveWindowSpy(const std::string& display, const std::string& log) : log_(log) {
    process_ = std::make_unique<Process>("env DISPLAY=" + display + " stdbuf -oL xprop -root -spy _NET_ACTIVE_WINDOW > " +
                                         log);
    eventually([&] { return !fileText(log_).empty(); });
  }
  std::vector<std::string> changes() const {
    std::vector<std::string> windows;
    std::istringstream lines(fileText(log_));
    for (std::string line; std::getline(lines, line);) {
      auto at = line.find("# ");
      windows.push_back(at == std::string::npos ? "0" : std::to_string(std::stoul(line.substr(at + 2), nullptr, 16)));
    }
    return windows;
  }
  std::size_t mark() const { return changes().size(); }
  // Since `mark`, `window` became active, the focus went away from it (to
  // the sync window, or off this screen) and came back to it, where it is
  // now.
  bool wentAwayAndBackTo(std::size_t mark, const std::string& window) const {
    auto seen = changes();
    if (seen.size() <= mark || seen.back() != window) return false;
    auto first = std::find(seen.begin() + static_cast<std::ptrdiff_t>(mark), seen.end(), window);
    return std::find_if(first, seen.end(), [&](const std::string& other) { return other != window; }) != seen.end();
  }
  std::string since(std::size_t mark) const {
    std::string text;
    auto seen = changes();
    for (std::size_t i = mark; i < seen.size(); ++i) text += seen[i] + " ";
    return text;
  }

 private:
  std::string log_;
  std::unique_ptr<Process> process_;
};

// An X display of the test's own (Xvfb), with `screens` screens and, when
// asked, openbox on each.
class PrivateDisplay {
 public:
  PrivateDisplay(const std::string& directory, int screens, bool windowManager) : directory_(directory) {
    const std::string numberFile = directory + "/display-number";
    std::string command = "Xvfb -displayfd 3 -nolisten tcp -noreset";
    for (int screen = 0; screen < screens; ++screen) command += " -screen " + std::to_string(screen) + " 800x600x24";
    server_ = std::make_unique<Process>(command + " 3> " + numberFile + " > " + directory + "/xvfb.log 2>&1");
    eventually([&] { return !fileText(numberFile).empty(); }, 10);
    display_ = ":" + trimmed(fileText(numberFile));
    for (int screen = 0; windowManager && screen < screens; ++screen) startWindowManager(screen);
  }

  // The display as DISPLAY names it, of the screen given.
  std::string display(int screen) const { return display_ + "." + std::to_string(screen); }
  const std::string& number() const { return display_; }
  void startWindowManager(int screen) {
    managers_.push_back(std::make_unique<Process>("env DISPLAY=" + display(screen) + " openbox --sm-disable > " +
                                                  directory_ + "/openbox" + std::to_string(screen) + ".log 2>&1"));
    eventually([&] {
      return shell("env DISPLAY=" + display(screen) + " xprop -root _NET_SUPPORTING_WM_CHECK").output.find("window id") !=
             std::string::npos;
    });
  }
  void stopServer() { server_.reset(); }

 private:
  std::string directory_, display_;
  std::unique_ptr<Process> server_;
  std::vector<std::unique_ptr<Process>> managers_;
};

// The window manager's close request (_NET_CLOSE_WINDOW), as a pager or the
// title bar's close button makes it.
void closeWindow(const std::string& display, const std::string& window) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (; screen > 0; --screen) xcb_screen_next(&roots);
  const xcb_window_t root = roots.data->root;
  auto cookie = xcb_intern_atom(connection, 0, 17, "_NET_CLOSE_WINDOW");
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, cookie, nullptr);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(std::stoul(window));
  message.type = atom->atom;
  message.data.data32[0] = XCB_CURRENT_TIME;
  message.data.data32[1] = 2;  // a pager
  std::free(atom);
  xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
}

void writeDesktopEntry(const std::string& id, const std::string& name) {
  std::ofstream(std::string(std::getenv("XDG_DATA_HOME")) + "/applications/" + id)
      << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\n";
}

// Both entries match only through what the window declares: no
// StartupWMClass, and no file named after the window's class.
constexpr const char* kRules = R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing", "rules": [
    {"bundleID": "org.velquin.TestNotes.desktop", "name": "Notes", "mode": "traditional"},
    {"bundleID": "org.velquin.TestSketch.desktop", "name": "Sketch", "mode": "traditional"}]})";

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeDesktopEntry("org.velquin.TestNotes.desktop", "Notes");
    writeDesktopEntry("org.velquin.TestSketch.desktop", "Sketch");
    ASSERT_TRUE(rig.storeConfiguration(kRules));
  }
  SessionRig& rig = SessionRig::shared();
};

// Each program declares its desktop entry in its own way; in each, the
// second window (left on the keyboard layout) gets the rule's method when
// the user comes to it from the first, verified in its own input context,
// and the focus comes back to it, not to the program's first window: what
// the user types there comes out in the rule's method.
TEST_F(WindowsTest, EveryWindowOfAProgramTypesWithItsRulesMethod) {
  struct Case {
    const char* title;
    const char* wmClass;
    const char* property;
  };
  for (const Case c : {Case{"Notes", "VqNotes", "_GTK_APPLICATION_ID=org.velquin.TestNotes"},
                       Case{"Sketch", "VqSketch", "_KDE_NET_WM_DESKTOP_FILE=org.velquin.TestSketch"}}) {
    SCOPED_TRACE(c.title);
    TwoWindowClient client(std::getenv("DISPLAY"), c.title, c.wmClass, c.property,
                           rig.directory() + "/" + c.title + ".log");
    client.resetMethods();
    rig.bringToFront("FINDER");
    ActiveWindowSpy spy(std::getenv("DISPLAY"), rig.directory() + "/" + c.title + "-active.log");
    auto program = startProgram("", rig.directory() + "/program-" + c.title + ".log");
    ASSERT_TRUE(programStarted(std::getenv("DISPLAY")))
        << fileText(rig.directory() + "/program-" + c.title + ".log");

    for (int n : {1, 2}) {
      SCOPED_TRACE(n);
      const auto mark = spy.mark();
      const auto changed = std::chrono::steady_clock::now();
      client.bringToFront(n);
      EXPECT_TRUE(eventually([&] { return spy.wentAwayAndBackTo(mark, client.window(n)); }))
          << "active windows since: " << spy.since(mark) << "; window " << n << " is " << client.window(n);
      const auto typesInIt = [&] {
        return client.activeWindow() == client.window(n) && focusedContext() == "two_window_client types with chewing";
      };
      EXPECT_TRUE(eventually(typesInIt)) << focusedContext() << " with window " << client.activeWindow()
                                         << " active; window " << n << " is " << client.window(n);
      // And stays so past the last activation attempt of this change: the
      // attempts would find the next window in front too, so only the change
      // to the next window itself may switch it; and the keys typed next go
      // to the window, not to a sync window of a later attempt.
      EXPECT_TRUE(holdsUntil(typesInIt, changed + kAttemptsSpan))
          << focusedContext() << " with window " << client.activeWindow() << " active; active windows since: "
          << spy.since(mark);
    }
    shell("xdotool key --delay 80 s u 3 Return Return");
    EXPECT_TRUE(eventually([&] { return client.typed() == "2: 你\n"; })) << "typed: " << client.typed();

    kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->waitForExit(5), 0);
  }
}

// A display with two screens, each with its own window manager: a client on
// the screen the program was not started on is switched too, and gets the
// focus back from the sync window on the program's screen. The client is
// zenity (GTK), which prints its entry's text when confirmed.
TEST_F(WindowsTest, AClientOnEitherScreenOfTheDisplayIsSwitched) {
  PrivateDisplay display(rig.directory(), 2, true);
  std::ofstream(std::string(std::getenv("XDG_DATA_HOME")) + "/applications/org.velquin.TestFar.desktop")
      << "[Desktop Entry]\nType=Application\nName=Far\nExec=true\nStartupWMClass=VqFar\n";
  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "org.velquin.TestFar.desktop", "name": "Far", "mode": "traditional"}]})"));
  struct Case {
    int programScreen, clientScreen;
  };
  for (const Case c : {Case{0, 1}, Case{1, 0}}) {
    SCOPED_TRACE("program on screen " + std::to_string(c.programScreen));
    const std::string log = rig.directory() + "/screen" + std::to_string(c.clientScreen);
    const std::string onClientScreen = "env DISPLAY=" + display.display(c.clientScreen) + " ";
    // A tray on the program's screen: without one, closing the window ends the program.
    const std::string onProgramScreen = "env DISPLAY=" + display.display(c.programScreen) + " ";
    Process tray(onProgramScreen + "trayer --edge top --align right --widthtype request --height 24 > /dev/null 2>&1");
    ASSERT_TRUE(eventually([&] {
      return shell(onProgramScreen + "xwininfo -root -tree").output.find("(\"panel\" \"trayer\")") != std::string::npos;
    }));
    auto program = startProgram("DISPLAY=" + display.display(c.programScreen), log + "-program.log");
    ASSERT_TRUE(programStarted(display.display(c.programScreen)))
        << fileText(log + "-program.log");
    // Closed, the settings window only hides: nothing of the program is left
    // on its screen for that screen's window manager to give the focus to
    // when the sync window goes, while the other's gives it to the client.
    closeWindow(display.display(c.programScreen),
                trimmed(shell("env DISPLAY=" + display.display(c.programScreen) + " xdotool getactivewindow").output));
    ASSERT_TRUE(eventually([&] { return statusLine().empty(); })) << "the settings window is still shown";

    // The user opens the client on the other screen, where they work (the
    // pointer is there too: the toolkits follow the focus with the
    // pointer's screen). The window manager makes it active.
    ActiveWindowSpy spy(display.display(c.clientScreen), log + "-active.log");
    shell(onClientScreen + "xdotool mousemove --screen " + std::to_string(c.clientScreen) + " 400 300");
    const auto mark = spy.mark();
    Process client(onClientScreen + "zenity --entry --class=VqFar --name=vqfar --title=Far --text=Far > " + log +
                   "-client.log 2>/dev/null");
    const std::string window = trimmed(shell(onClientScreen + "xdotool search --sync --name '^Far$' | head -n1").output);
    EXPECT_TRUE(eventually([&] { return spy.wentAwayAndBackTo(mark, window); }))
        << "active windows since: " << spy.since(mark) << "; the client is " << window;
    EXPECT_TRUE(eventually([&] { return focusedContext() == "vqfar types with chewing"; }))
        << focusedContext() << "; active windows since: " << spy.since(mark) << "; " << statusLine();
    shell(onClientScreen + "xdotool key --delay 80 s u 3 Return Return");
    EXPECT_EQ(client.waitForExit(5), 0);
    EXPECT_EQ(fileText(log + "-client.log"), "你\n");

    kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->waitForExit(5), 0);
  }
}

// The X server going away under the running program ends it with its own
// line and status, not Qt's.
TEST_F(WindowsTest, TheXServerGoingAwayEndsTheProgramInItsOwnWords) {
  PrivateDisplay display(rig.directory(), 1, true);
  const std::string log = rig.directory() + "/display-gone.log";
  auto program = startProgram("DISPLAY=" + display.number(), log);
  ASSERT_TRUE(programStarted(display.number())) << fileText(log);
  display.stopServer();
  EXPECT_EQ(program->waitForExit(10), 69);
  // Its last words (a display without a tray has it say so first).
  const std::string said = fileText(log);
  const std::string last = "velquin: The X display \"" + display.number() +
                           "\" went away: the session Velquin ran in has ended, so it ends too.\n";
  EXPECT_TRUE(said.ends_with(last)) << said;
  EXPECT_EQ(said.find("Qt"), std::string::npos) << said;
  // The window manager's windows go with the server: that is no window
  // manager ending, and the user is not told it is.
  EXPECT_EQ(said.find("没有窗口管理器"), std::string::npos) << said;
}

// Without a window manager nothing names the front window: the program says
// so on standard error and its status line, keeps running, and follows the
// front application once one runs.
TEST_F(WindowsTest, WithoutAWindowManagerTheProgramSaysSoUntilOneRuns) {
  PrivateDisplay display(rig.directory(), 1, false);
  const std::string log = rig.directory() + "/no-window-manager.log";
  const std::string message = "没有窗口管理器告知前台窗口（X 显示 \"" + display.number() +
                              "\" 上没有支持 _NET_ACTIVE_WINDOW 的窗口管理器）。请先启动窗口管理器（例如 openbox）；"
                              "在此之前 Velquin 不切换输入法。";
  auto program = startProgram("DISPLAY=" + display.number(), log);
  // Nothing is active without a window manager: answering is enough.
  ASSERT_TRUE(eventually([] { return inspectorDump().find("NSWindow") != std::string::npos; }, 10)) << fileText(log);
  EXPECT_TRUE(eventually([&] { return fileText(log).find("velquin: " + message + "\n") != std::string::npos; }))
      << fileText(log);
  // The dump quotes the label's text.
  std::string quoted = message;
  for (std::size_t at = 0; (at = quoted.find('"', at)) != std::string::npos; at += 2) quoted.insert(at, "\\");
  EXPECT_TRUE(eventually([&] { return statusLine().find(quoted) != std::string::npos; })) << statusLine();

  display.startWindowManager(0);
  const std::string again = "velquin: 窗口管理器已在 X 显示 \"" + display.number() + "\" 上运行，Velquin 重新跟随前台应用。\n";
  EXPECT_TRUE(eventually([&] { return fileText(log).ends_with(again); })) << fileText(log);
  EXPECT_TRUE(eventually([&] { return statusLine().find(quoted) == std::string::npos; })) << statusLine();
  EXPECT_TRUE(program->running());
  kill(program->pid(), SIGTERM);
  EXPECT_EQ(program->waitForExit(5), 0);
}

// The workspace in this process, on the rig's X server, its main queue
// served by Qt's event loop.
// What the workspace posted, as one observer for the whole process (the
// notification center keeps its observers) records it on the main queue.
struct Posted {
  std::vector<platform::pid_type> pids;
  std::atomic<int> count{0};
  std::function<void()> then;
};

Posted& posted() {
  static Posted* record = [] {
    auto* made = new Posted();
    platform::Workspace::sharedWorkspace().notificationCenter().addObserver(
        platform::NSWorkspaceDidActivateApplicationNotification, [made](const platform::Notification& notification) {
          auto application = std::any_cast<platform::RunningApplication>(
              notification.userInfo.at(platform::NSWorkspaceApplicationKey));
          made->pids.push_back(application.processIdentifier());
          made->count.store(static_cast<int>(made->pids.size()));
          if (made->then) made->then();
        });
    return made;
  }();
  return *record;
}

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (rig.activeWindow() != rig.window("DISCORD")) rig.bringToFront("DISCORD");
    posted();  // the workspace follows the front window from here
    // Whatever came before this test, posted once the loop runs, is no part
    // of it.
    platform::MainQueue::main().async([] { platform::MainQueue::main().stop(); });
    platform::MainQueue::main().run();
    posted().pids.clear();
    posted().count.store(0);
    posted().then = nullptr;
  }

  // Runs the main queue while `steps` run on a thread of their own.
  void serveWhile(const std::function<void()>& steps) {
    std::thread worker([&] {
      steps();
      QMetaObject::invokeMethod(QCoreApplication::instance(), [] { platform::MainQueue::main().stop(); },
                                Qt::QueuedConnection);
    });
    platform::MainQueue::main().run();
    worker.join();
  }

  // Sets _NET_ACTIVE_WINDOW on the root window as a window manager would,
  // and returns once the server has done it.
  static void setActiveWindowProperty(xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto cookie = xcb_intern_atom(connection, 0, 18, "_NET_ACTIVE_WINDOW");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, cookie, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_WINDOW, 32, 1, &window);
    std::free(atom);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
  }

  SessionRig& rig = SessionRig::shared();
};

// One notification for each change of the front window (another window of
// the same process too), none for the property rewritten with the window it
// already names.
TEST_F(WorkspaceTest, PostsTheActivationOnEveryChangeOfTheFrontWindowAndOnlyThen) {
  TwoWindowClient notes(std::getenv("DISPLAY"), "Posted", "VqPosted", "", rig.directory() + "/posted.log");
  rig.bringToFront("DISCORD");
  serveWhile([&] {
    auto step = [&](const std::function<void()>& action, int expected) {
      action();
      eventually([&] { return posted().count.load() >= expected; });
    };
    step([&] { notes.bringToFront(1); }, 1);
    step([&] { notes.bringToFront(2); }, 2);
    setActiveWindowProperty(static_cast<xcb_window_t>(std::stoul(notes.window(2))));
    step([&] { rig.bringToFront("FINDER"); }, 3);
    setActiveWindowProperty(static_cast<xcb_window_t>(std::stoul(rig.window("FINDER"))));
    step([&] { rig.bringToFront("DISCORD"); }, 4);
  });
  const std::vector<platform::pid_type> expected{notes.pid(), notes.pid(), rig.pid("FINDER"), rig.pid("DISCORD")};
  EXPECT_EQ(posted().pids, expected);
}

// A change whose event xcb read into its own queue while waiting for a reply
// (the socket then has nothing more to read) is still seen before the run
// loop waits: without, it waits until the next event or timer.
TEST_F(WorkspaceTest, AnEventQueuedBehindAReplyIsReadBeforeTheLoopWaits) {
  auto& x11 = platform::session::X11Connection::shared();
  setActiveWindowProperty(static_cast<xcb_window_t>(std::stoul(rig.window("FINDER"))));
  // The reply comes after the property's event, so xcb queues the event.
  std::free(xcb_get_input_focus_reply(x11.connection(), xcb_get_input_focus(x11.connection()), nullptr));
  posted().then = [] { platform::MainQueue::main().stop(); };
  platform::MainQueue::main().asyncAfter(2.0, [] { platform::MainQueue::main().stop(); });
  platform::MainQueue::main().run();
  EXPECT_EQ(posted().pids, std::vector<platform::pid_type>{rig.pid("FINDER")});
  // The window manager's own idea of the front window is DISCORD's still.
  rig.bringToFront("FINDER");
}

// Terminated once the process has ended, reaped or not; a stopped process
// still runs.
TEST_F(WorkspaceTest, TerminatedOnlyOnceTheProcessHasEnded) {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  platform::RunningApplication application(child, std::nullopt, std::nullopt);
  EXPECT_FALSE(application.isTerminated()) << "running";
  kill(child, SIGSTOP);
  EXPECT_FALSE(application.isTerminated()) << "stopped";
  kill(child, SIGKILL);
  EXPECT_TRUE(eventually([&] { return application.isTerminated(); })) << "ended, not reaped yet";
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(application.isTerminated()) << "reaped";
}

}  // namespace
}  // namespace velquin::session_testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The workspace's X connection reads its queue before Qt's event loop
  // waits: the loop's dispatcher must exist first.
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
