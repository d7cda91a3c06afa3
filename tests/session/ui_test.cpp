// The real-session program's user interface on a private X session: the tray
// item as a panel sees it over D-Bus, and the settings window, the open panel,
// the status menu and the about panel operated with real input (xdotool) at
// the places the program reports for its controls. Every change is checked in
// the stored configuration and on the status line; screenshots of each state
// are kept with the test output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/foundation/user_defaults.h"
#include "tests/session/session_rig.h"
#include "tests/session/tray_host.h"
#include "tests/support/home.h"

namespace velquin::testing {
namespace {

using nlohmann::json;
using session_testing::SessionRig;
using session_testing::shell;

// One shell word.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

const std::filesystem::path kOutput = VELQUIN_TEST_OUTPUT_DIR;

// One control on screen as the program's inspector reports it.
struct Control {
  std::string kind;
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  bool enabled = false;
  int centreX() const { return x + width / 2; }
  int centreY() const { return y + height / 2; }
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SessionUiTest : public ::testing::Test {
 protected:
  // The rig's environment is the test process's from here on.
  static void SetUpTestSuite() { SessionRig::shared(); }

  void SetUp() override {
    host_ = std::make_unique<TrayHost>();
    ASSERT_TRUE(host_->ready()) << "no tray host on the private bus";
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("inspector")));
    platform::UserDefaults::resetForTesting();
  }

  void TearDown() override {
    stopProgram();
    bus_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("inspector"));
    host_.reset();
  }

  void storeConfiguration(const std::string& bytes) {
    platform::UserDefaults::resetForTesting();
    ASSERT_TRUE(platform::UserDefaults::standardUserDefaults()->setData(
        platform::Data(bytes.begin(), bytes.end()), "configuration.v1"));
  }
  void storeConfiguration(const json& document) { storeConfiguration(document.dump()); }

  json storedConfiguration() {
    platform::UserDefaults::resetForTesting();
    auto data = platform::UserDefaults::standardUserDefaults()->dataForKey("configuration.v1");
    if (!data) return json();
    return json::parse(data->begin(), data->end(), nullptr, false);
  }

  void writeDesktopEntry(const std::string& file, const std::string& contents) {
    writeFile(applicationsFolder() / file, contents);
  }
  std::filesystem::path applicationsFolder() const { return home_.dataHome() / "applications"; }

  // The program, started with nothing in front that it would switch for (so
  // its launch makes no switch of its own), once its settings window is up
  // and the active window.
  void startProgram() {
    SessionRig::shared().frontWithoutApplication();
    std::filesystem::create_directories(kOutput);
    const std::string log = (kOutput / (testName() + ".log")).string();
    pid_ = fork();
    if (pid_ == 0) {
      // Localized desktop-entry names are read in Chinese.
      setenv("LANGUAGE", "zh_CN", 1);
      FILE* out = freopen(log.c_str(), "w", stdout);
      (void)out;
      dup2(STDOUT_FILENO, STDERR_FILENO);
      execl(VELQUIN_X11_BINARY, VELQUIN_X11_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(waitUntil([&] { return find("window", "Velquin 设置").has_value(); }, 20))
        << "the settings window did not come up; the program's output:\n" << readFile(log);
    ASSERT_TRUE(waitForActiveWindow("Velquin 设置")) << "the settings window did not get the focus";
  }

  // SIGTERM ends the program through its own termination; its status.
  std::optional<int> stopProgram() {
    if (pid_ <= 0) return std::nullopt;
    kill(pid_, SIGTERM);
    return waitForExit(5);
  }

  std::optional<int> waitForExit(double seconds) {
    int status = 0;
    const bool ended = waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (!ended || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

  std::string inspector(const char* method) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.velquin.Velquin"), QStringLiteral("/org/velquin/Inspector"),
        QStringLiteral("org.velquin.Inspector"), QString::fromLatin1(method));
    QDBusPendingCall pending = bus_->asyncCall(message, 3000);
    QDeadlineTimer deadline(4000);
    while (!pending.isFinished() && !deadline.hasExpired()) TrayHost::serve(0.01);
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().front().toString().toStdString();
  }
  std::string dump() { return inspector("Dump"); }

  std::vector<Control> controls() {
    std::vector<Control> found;
    for (const auto& line : splitLines(inspector("Controls"))) {
      std::istringstream fields(line);
      Control control;
      std::string number;
      std::getline(fields, control.kind, '\t');
      std::getline(fields, control.name, '\t');
      for (int* value : {&control.x, &control.y, &control.width, &control.height}) {
        std::getline(fields, number, '\t');
        *value = std::atoi(number.c_str());
      }
      std::getline(fields, number, '\t');
      control.enabled = number == "1";
      found.push_back(control);
    }
    return found;
  }

  std::optional<Control> find(const std::string& kind, const std::string& name) {
    for (const auto& control : controls())
      if (control.kind == kind && control.name == name) return control;
    return std::nullopt;
  }

  std::vector<Control> all(const std::string& kind) {
    std::vector<Control> found;
    for (const auto& control : controls())
      if (control.kind == kind) found.push_back(control);
    return found;
  }

  // The dump's line for the status line (the wrapping label at the bottom).
  std::string statusLine() {
    for (const auto& line : splitLines(dump()))
      if (line.find("NSTextField wrappingLabel") != std::string::npos) return line;
    return {};
  }

  // The represented objects of a pop-up's items, in order, from the dump.
  std::vector<std::string> popUpObjects(const std::string& accessibilityLabel) {
    std::vector<std::string> objects;
    bool inside = false;
    for (const auto& line : splitLines(dump())) {
      if (line.find("NSPopUpButton") != std::string::npos) {
        inside = line.find("accessibilityLabel=\"" + accessibilityLabel + "\"") != std::string::npos;
        continue;
      }
      if (!inside) continue;
      const auto item = line.find("item ");
      if (item == std::string::npos || line.find("constraint") != std::string::npos) {
        if (line.find("constraint") == std::string::npos) inside = false;
        continue;
      }
      const auto object = line.find("object=\"");
      objects.push_back(object == std::string::npos
                            ? std::string()
                            : line.substr(object + 8, line.find('"', object + 8) - object - 8));
    }
    return objects;
  }

  bool waitUntil(const std::function<bool()>& condition, double seconds = 5) {
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!deadline.hasExpired()) {
      if (condition()) return true;
      TrayHost::serve(0.05);
    }
    return condition();
  }

  // A real click of the first mouse button at the control's centre.
  void click(const Control& control) {
    ASSERT_EQ(shell("xdotool mousemove " + std::to_string(control.centreX()) + " " + std::to_string(control.centreY()) +
                    " click 1")
                  .status,
              0);
  }
  void click(const std::string& kind, const std::string& name) {
    std::optional<Control> control;
    ASSERT_TRUE(waitUntil([&] { return (control = find(kind, name)).has_value(); })) << kind << " " << name;
    click(*control);
  }
  static std::string activeWindowName() {
    auto name = shell("xdotool getactivewindow getwindowname").output;
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }
  // Typing goes to the active window: wait until it is the one titled so.
  bool waitForActiveWindow(const std::string& title) {
    if (waitUntil([&] { return activeWindowName() == title; }, 10)) return true;
    std::fprintf(stderr, "the active window is \"%s\", not \"%s\"\n", activeWindowName().c_str(), title.c_str());
    return false;
  }
  // The active window's title, sampled for `seconds`: each title in the order
  // seen, without repeats.
  std::vector<std::string> activeWindowsFor(double seconds) {
    std::vector<std::string> seen;
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!deadline.hasExpired()) {
      const std::string name = activeWindowName();
      if (seen.empty() || seen.back() != name) seen.push_back(name);
      TrayHost::serve(0.02);
    }
    return seen;
  }
  // Starts a watcher that runs `command` the moment the window titled `title`
  // becomes the active one (within 10 s), then writes `done` to its log.
  // Returns the log's path once the watcher watches: xprop prints the
  // current value as soon as it listens, and the watcher logs `watching`.
  std::string whenActive(const std::string& title, const std::string& command) {
    const std::string log = (kOutput / (testName() + ".watcher")).string();
    std::filesystem::remove(log);
    shell("( (timeout 10 stdbuf -oL xprop -root -spy _NET_ACTIVE_WINDOW | while read -r line; do"
          " [ -n \"$watching\" ] || { watching=1; echo watching; };"
          " id=${line##*# }; [ \"$(xdotool getwindowname \"$id\" 2>/dev/null)\" = " + quoted(title) + " ] || continue;"
          " " + command + "; echo done; break; done) > " + quoted(log) + " 2>&1 < /dev/null &)");
    EXPECT_TRUE(waitUntil([&] { return readFile(log).find("watching") != std::string::npos; }, 10))
        << "the watcher did not start: " << readFile(log);
    return log;
  }
  // The window's frame on screen, from the X server.
  Control windowGeometry(const std::string& window) {
    Control frame;
    std::istringstream out(shell("xdotool getwindowgeometry --shell " + window).output);
    for (std::string line; std::getline(out, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") frame.x = value;
      if (key == "Y") frame.y = value;
      if (key == "WIDTH") frame.width = value;
      if (key == "HEIGHT") frame.height = value;
    }
    return frame;
  }
  static bool inside(const Control& frame, int x, int y) {
    return x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height;
  }
  // A label of the settings window that no window in `covering` hides: a
  // click there lands on the settings window and operates nothing.
  std::optional<Control> uncoveredLabel(const std::vector<Control>& covering) {
    for (const auto& control : all("NSTextField")) {
      bool covered = false;
      for (const auto& frame : covering) covered |= inside(frame, control.centreX(), control.centreY());
      if (!covered && control.width > 0) return control;
    }
    return std::nullopt;
  }
  // The process of the active window, 0 when none.
  pid_t activePid() { return std::atoi(shell("xdotool getactivewindow getwindowpid 2>/dev/null").output.c_str()); }
  void type(const std::string& text) { ASSERT_EQ(shell("xdotool type --delay 8 " + quoted(text)).status, 0); }
  void key(const std::string& name) { ASSERT_EQ(shell("xdotool key " + name).status, 0); }

  // Keeps the screen once two grabs in a row are the same: the last paint
  // has reached the X server and nothing is drawing any more. A screen that
  // keeps changing for 5 s is kept as it is then.
  void screenshot(const std::string& name) {
    std::filesystem::create_directories(kOutput);
    const std::string path = (kOutput / (name + ".png")).string();
    const std::string previous = path + ".previous.png";
    const auto grab = [&](const std::string& to) { return shell("import -window root " + quoted(to)).status == 0; };
    ASSERT_TRUE(grab(path)) << name;
    QDeadlineTimer deadline(5000);
    do {
      std::filesystem::rename(path, previous);
      ASSERT_TRUE(grab(path)) << name;
    } while (shell("compare -metric AE " + quoted(previous) + " " + quoted(path) + " null: 2>&1").output != "0" &&
             !deadline.hasExpired());
    std::filesystem::remove(previous);
  }

  static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  static json configuration(bool enabled, std::string simplifiedID, std::string traditionalID,
                            json rules = json::array()) {
    return {{"enabled", enabled},
            {"simplifiedID", std::move(simplifiedID)},
            {"traditionalID", std::move(traditionalID)},
            {"rules", std::move(rules)}};
  }

  TemporaryHome home_;
  std::unique_ptr<TrayHost> host_;
  std::unique_ptr<QDBusConnection> bus_;
  pid_t pid_ = -1;
};

TEST_F(SessionUiTest, TrayItemRegistersWithItsMenuInOrderAndTheMenuWorks) {
  storeConfiguration(configuration(true, "pinyin", "chewing"));
  startProgram();
  ASSERT_TRUE(host_->waitForItemOf(pid_, 10)) << "the program registered no StatusNotifierItem";
  // The panel names the item as the program's; its tooltip is the status line.
  EXPECT_EQ(host_->text(QStringLiteral("Id")).toStdString(), "Velquin");
  EXPECT_EQ(host_->text(QStringLiteral("Title")).toStdString(), "Velquin");
  EXPECT_EQ(host_->text(QStringLiteral("Status")).toStdString(), "Active");
  EXPECT_TRUE(waitUntil([&] {
    return statusLine().find("\"" + host_->toolTipTitle().toStdString() + "\"") != std::string::npos;
  })) << host_->toolTipTitle().toStdString() << " / " << statusLine();

  struct Expected {
    std::string label;
    bool enabled;
    bool separator;
    std::string shortcut;
  };
  const std::vector<Expected> expected = {
      {"Velquin · 本地输入法切换", false, false, ""},
      {"", true, true, ""},
      {"暂停自动切换", true, false, ""},
      {"应用规则与输入法设置…", true, false, "Control+,"},
      {"关于Velquin…", true, false, ""},
      {"", true, true, ""},
      {"退出Velquin", true, false, "Control+Q"},
  };
  // The item builds its menu anew on each change: every pick is made in a
  // menu read anew, as a panel shows the one the item names at the time.
  std::vector<TrayMenuEntry> menu;
  const auto readMenu = [&] { return waitUntil([&] { return (menu = host_->menu()).size() == expected.size(); }); };
  ASSERT_TRUE(readMenu());
  ASSERT_EQ(menu.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(menu[i].separator, expected[i].separator);
    if (expected[i].separator) continue;
    EXPECT_EQ(menu[i].label.toStdString(), expected[i].label);
    EXPECT_EQ(menu[i].enabled, expected[i].enabled);
    EXPECT_EQ(menu[i].shortcut.toStdString(), expected[i].shortcut);
  }

  // Pausing from the panel's menu: saved, shown on the item and the status line.
  ASSERT_TRUE(host_->clickMenuEntry(menu[2].id)) << host_->lastError().toStdString();
  EXPECT_TRUE(waitUntil([&] { return storedConfiguration().value("enabled", true) == false; }));
  EXPECT_TRUE(waitUntil([&] { return host_->toolTipTitle() == QStringLiteral("已暂停"); }));
  EXPECT_TRUE(waitUntil([&] { return statusLine().find("\"已暂停\"") != std::string::npos; })) << statusLine();
  ASSERT_TRUE(readMenu());
  EXPECT_EQ(menu[2].label.toStdString(), "恢复自动切换");

  // A click on the item opens the menu; a real click on its entry opens the
  // about panel.
  ASSERT_TRUE(host_->activate(1200, 10)) << host_->lastError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return find("menuItem", "关于Velquin…").has_value(); }));
  screenshot("status-menu-open");
  click("menuItem", "关于Velquin…");
  ASSERT_TRUE(waitUntil([&] { return !all("aboutPanel").empty(); }));
  EXPECT_TRUE(find("aboutText", "Velquin").has_value());
  EXPECT_TRUE(find("aboutText", "版本 1.0.0").has_value());
  EXPECT_TRUE(find("aboutText", "按应用自动切换输入法 规则仅存本机 · 沙盒禁止联网 关闭设置窗口后继续在系统托盘中运行").has_value())
      << inspector("Controls");
  screenshot("about-panel");

  // Closing the settings window only hides it; the menu brings it back.
  key("Escape");
  ASSERT_TRUE(waitUntil([&] { return all("aboutPanel").empty(); })) << "Escape did not close the about panel";
  ASSERT_TRUE(readMenu());
  ASSERT_EQ(menu[3].label.toStdString(), expected[3].label);
  ASSERT_TRUE(host_->clickMenuEntry(menu[3].id)) << host_->lastError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return find("window", "Velquin 设置").has_value(); }));
  ASSERT_TRUE(waitForActiveWindow("Velquin 设置"));  // the key goes to the active window
  key("alt+F4");
  EXPECT_TRUE(waitUntil([&] { return !find("window", "Velquin 设置").has_value(); })) << "the window did not close";
  EXPECT_EQ(waitpid(pid_, nullptr, WNOHANG), 0) << "the program ended with its window";
  ASSERT_TRUE(readMenu());
  ASSERT_EQ(menu[3].label.toStdString(), expected[3].label);
  ASSERT_TRUE(host_->clickMenuEntry(menu[3].id)) << host_->lastError().toStdString();
  EXPECT_TRUE(waitUntil([&] { return find("window", "Velquin 设置").has_value(); }));

  // Opening the program again while it runs reopens the running one: the
  // second start ends at once and the hidden window comes back.
  ASSERT_TRUE(waitForActiveWindow("Velquin 设置"));
  key("alt+F4");
  ASSERT_TRUE(waitUntil([&] { return !find("window", "Velquin 设置").has_value(); }));
  std::optional<session_testing::CommandResult> second;
  std::thread opener([&] { second = shell(std::string("timeout 10 ") + VELQUIN_X11_BINARY); });
  EXPECT_TRUE(waitUntil([&] { return find("window", "Velquin 设置").has_value(); }, 10));
  opener.join();
  EXPECT_EQ(second->status, 0) << second->output;

  // Quitting from the menu ends the program normally.
  ASSERT_TRUE(readMenu());
  ASSERT_EQ(menu[6].label.toStdString(), expected[6].label);
  ASSERT_TRUE(host_->clickMenuEntry(menu[6].id)) << host_->lastError().toStdString();
  EXPECT_EQ(waitForExit(5), 0);
}

TEST_F(SessionUiTest, EditingByHandIsSavedAndShown) {
  storeConfiguration(configuration(true, "pinyin", "chewing"));
  writeDesktopEntry("org.example.Notes.desktop",
                    "[Desktop Entry]\nType=Application\nName=Notes\nName[zh_CN]=笔记\nExec=true\n");
  writeDesktopEntry("Nameless.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
  writeDesktopEntry("Hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nExec=true\nHidden=true\n");
  writeDesktopEntry("Broken.desktop", "this is not a desktop entry\n");
  writeDesktopEntry("Website.desktop", "[Desktop Entry]\nType=Link\nName=Website\nURL=https://example.org/\n");
  startProgram();
  EXPECT_EQ(find("NSButton", "修改所选规则").value().enabled, false);
  EXPECT_EQ(find("NSButton", "删除").value().enabled, false);
  EXPECT_TRUE(find("NSTextField", "尚无应用规则").has_value());
  screenshot("settings-empty");

  // The switch pauses and resumes.
  click("NSSwitch", "自动切换");
  EXPECT_TRUE(waitUntil([&] { return storedConfiguration().value("enabled", true) == false; }));
  EXPECT_TRUE(waitUntil([&] { return statusLine().find("\"已暂停\"") != std::string::npos; })) << statusLine();
  click("NSSwitch", "自动切换");
  EXPECT_TRUE(waitUntil([&] { return storedConfiguration().value("enabled", false) == true; }));
  EXPECT_TRUE(waitUntil([&] { return statusLine().find("\"已暂停\"") == std::string::npos; })) << statusLine();

  // Picking chewing for the default variant writes both identifiers.
  const auto objects = popUpObjects("默认输入法");
  const auto chewing = std::find(objects.begin(), objects.end(), "chewing");
  ASSERT_NE(chewing, objects.end()) << "the default method's pop-up lists no chewing, only: " << [&] {
    std::string listed;
    for (const auto& object : objects) listed += "\"" + object + "\" ";
    return listed;
  }() << "; fcitx5's group: " << shell("dbus-send --session --print-reply=literal --dest=org.fcitx.Fcitx5 /controller "
                                       "org.fcitx.Fcitx.Controller1.InputMethodGroupInfo string:Default").output
                              << statusLine();
  click("NSPopUpButton", "默认输入法");
  std::vector<Control> items;
  ASSERT_TRUE(waitUntil([&] { return (items = all("popUpItem")).size() == objects.size(); }));
  click(items[static_cast<std::size_t>(chewing - objects.begin())]);
  EXPECT_TRUE(waitUntil([&] { return storedConfiguration().value("simplifiedID", "") == "chewing"; }));
  EXPECT_EQ(storedConfiguration().value("traditionalID", ""), "chewing");
  EXPECT_EQ(statusLine().find("保存失败"), std::string::npos) << statusLine();

  // Adding through the file dialog, which holds the window behind it.
  click("NSButton", "添加应用…");
  ASSERT_TRUE(waitUntil([&] { return !all("openPanel").empty(); }));
  EXPECT_EQ(all("openPanel").front().name, "选择需要设置输入法的应用");
  screenshot("open-panel");
  // The panel moved off the switch: a click on the switch reaches the
  // settings window itself, which takes no input while the panel is open.
  const Control switchControl = find("NSSwitch", "自动切换").value();
  std::string panelWindow = shell("xdotool search --name '^选择需要设置输入法的应用$' | head -1").output;
  while (!panelWindow.empty() && panelWindow.back() == '\n') panelWindow.pop_back();
  ASSERT_FALSE(panelWindow.empty());
  shell("xdotool windowmove --sync " + panelWindow + " 0 " +
        std::to_string(switchControl.y + switchControl.height + 60));
  // The client area, widened by more than the window manager's frame.
  Control panelFrame = windowGeometry(panelWindow);
  panelFrame.x -= 40, panelFrame.y -= 40, panelFrame.width += 80, panelFrame.height += 80;
  ASSERT_FALSE(inside(panelFrame, switchControl.centreX(), switchControl.centreY()))
      << "the panel still covers the switch at " << panelFrame.x << "," << panelFrame.y;
  screenshot("open-panel-moved");
  click(switchControl);
  EXPECT_FALSE(all("openPanel").empty());
  // The window manager activated the settings window on the click; the user
  // goes back to the panel.
  shell("xdotool windowactivate --sync " + panelWindow);
  ASSERT_TRUE(waitForActiveWindow("选择需要设置输入法的应用"));
  // Only the applications are offered: neither the hidden entry, the link
  // nor the file that is no entry.
  const auto offered = [&] {
    std::set<std::string> names;
    for (const auto& kind : {"panelItem", "panelItemSelected"})
      for (const auto& item : all(kind)) names.insert(item.name);
    return names;
  };
  EXPECT_TRUE(offered().contains("笔记") && offered().contains("Nameless")) << ::testing::PrintToString(offered());
  EXPECT_FALSE(offered().contains("Hidden") || offered().contains("Website") || offered().contains("Broken"));
  // The search finds an entry by its file name; a Control-click adds another
  // to the selection once the search is cleared.
  type("Notes");
  ASSERT_TRUE(waitUntil([&] { return find("panelItemSelected", "笔记").has_value(); })) << dump();
  key("ctrl+a BackSpace");
  std::optional<Control> nameless;
  ASSERT_TRUE(waitUntil([&] { return (nameless = find("panelItem", "Nameless")).has_value(); }));
  ASSERT_EQ(shell("xdotool mousemove " + std::to_string(nameless->centreX()) + " " +
                  std::to_string(nameless->centreY()) + " keydown ctrl click 1 keyup ctrl")
                .status,
            0);
  ASSERT_TRUE(waitUntil([&] { return all("panelItemSelected").size() == 2; })) << dump();
  key("Return");
  ASSERT_TRUE(waitUntil([&] { return storedConfiguration()["rules"].size() == 2; })) << storedConfiguration().dump();
  // The program reads its X input in order: by the time the keys typed after
  // the click are taken, the click was too, and had it reached the switch
  // the configuration saved with the rules would be paused.
  EXPECT_EQ(storedConfiguration().value("enabled", false), true) << "the window took input while its panel was open";
  json rules = storedConfiguration()["rules"];
  std::map<std::string, std::pair<std::string, std::string>> byID;
  for (const auto& rule : rules) byID[rule["bundleID"]] = {rule["name"], rule["mode"]};
  using NameAndMode = std::pair<std::string, std::string>;
  EXPECT_EQ(byID["org.example.Notes.desktop"], NameAndMode("笔记", "traditional"));
  EXPECT_EQ(byID["Nameless.desktop"], NameAndMode("Nameless", "traditional"));
  ASSERT_TRUE(waitUntil([&] { return all("row").size() == 2; }));
  screenshot("settings-with-rules");

  // Selecting the rule, choosing the default variant and changing it.
  click("row", "笔记");
  ASSERT_TRUE(waitUntil([&] { return find("NSButton", "修改所选规则").value().enabled; }));
  click("NSPopUpButton", "规则使用的输入法");
  ASSERT_TRUE(waitUntil([&] { return (items = all("popUpItem")).size() == 2; }));
  click(items[0]);
  ASSERT_TRUE(waitUntil([&] { return all("popUpItem").empty(); })) << "the pop-up list stayed open";
  click("NSButton", "修改所选规则");
  EXPECT_TRUE(waitUntil([&] {
    const json stored = storedConfiguration();
    for (const auto& rule : stored["rules"])
      if (rule["bundleID"] == "org.example.Notes.desktop") return rule["mode"] == "simplified";
    return false;
  })) << storedConfiguration().dump();

  // Removing both rules leaves the list empty again.
  click("NSButton", "删除");
  EXPECT_TRUE(waitUntil([&] { return storedConfiguration()["rules"].size() == 1; }));
  click("row", "Nameless");
  ASSERT_TRUE(waitUntil([&] { return find("NSButton", "删除").value().enabled; }));
  click("NSButton", "删除");
  EXPECT_TRUE(waitUntil([&] { return storedConfiguration()["rules"].empty(); }));
  EXPECT_TRUE(waitUntil([&] { return find("NSTextField", "尚无应用规则").has_value(); }));
  EXPECT_FALSE(find("NSButton", "删除").value().enabled);
}

// What the user came for: an application added by hand in the settings
// window switches to its rule's method when it comes to the front, as
// fcitx5 reports for its focused input context.
TEST_F(SessionUiTest, AnApplicationAddedByHandSwitchesWhenItComesToTheFront) {
  const SessionRig& rig = SessionRig::shared();
  rig.resetClients({"FINDER", "DISCORD"});
  storeConfiguration(configuration(true, "pinyin", "chewing"));
  // The rig's entry for its Discord client, in the user's own applications
  // folder, where the file dialog starts.
  writeDesktopEntry("discord.desktop", readFile(rig.directory() + "/home/.local/share/applications/discord.desktop"));
  startProgram();
  click("NSButton", "添加应用…");
  ASSERT_TRUE(waitUntil([&] { return !all("openPanel").empty(); }));
  ASSERT_TRUE(waitForActiveWindow("选择需要设置输入法的应用"));
  type("discord.desktop");
  key("Return");
  ASSERT_TRUE(waitUntil([&] { return storedConfiguration()["rules"].size() == 1; })) << storedConfiguration().dump();
  const json rule = storedConfiguration()["rules"][0];
  EXPECT_EQ(rule["bundleID"], "discord.desktop");
  EXPECT_EQ(rule["mode"], "traditional");

  for (const auto& [role, method] : {std::pair<std::string, std::string>{"DISCORD", "chewing"}, {"FINDER", "pinyin"}}) {
    SCOPED_TRACE(role);
    const std::string before = statusLine();
    rig.bringToFront(role);
    EXPECT_TRUE(waitUntil([&, role = role, method = method] {
      const auto focus = rig.focusedInputContext();
      return focus.program == SessionRig::programOf(role) && focus.method == method;
    }, 10)) << rig.focusedInputContext().program << " " << rig.focusedInputContext().method;
    // The switch is done before the next change.
    EXPECT_TRUE(waitUntil([&] {
      const auto line = statusLine();
      return line.find(" → ") != std::string::npos && line != before;
    })) << statusLine();
  }
}

// The chooser offers only what a user can launch here, marks what has a rule
// already, and takes a program without a desktop entry, whose window does not
// even name its process, from a real click on its window: that program gets
// a rule of its own and switches to it in front.
TEST_F(SessionUiTest, TheChooserOffersLaunchableApplicationsAndAPickedWindowGetsARule) {
  const SessionRig& rig = SessionRig::shared();
  ASSERT_TRUE(rig.resetClients({"FINDER"}));
  const std::string plain = rig.window("PLAIN");
  // The window says nothing of its process; the X server still knows it.
  ASSERT_EQ(shell("xprop -id " + plain + " -remove _NET_WM_PID").status, 0);
  struct Restore {
    std::string command;
    ~Restore() { shell(command); }
  } restore{"xprop -id " + plain + " -f _NET_WM_PID 32c -set _NET_WM_PID " + std::to_string(rig.pid("PLAIN"))};
  ASSERT_EQ(shell("xprop -id " + plain + " _NET_WM_PID").output.find("= "), std::string::npos);

  storeConfiguration(configuration(true, "pinyin", "chewing",
                                   json::array({{{"bundleID", "discord.desktop"}, {"name", "Discord"},
                                                 {"mode", "simplified"}}})));
  const std::string fields = "[Desktop Entry]\nType=Application\nExec=true\n";
  writeDesktopEntry("org.example.Notes.desktop", fields + "Name=Notes\nGenericName=Scratchpad\nKeywords=jotter;\n");
  writeDesktopEntry("menuless.desktop", fields + "Name=Menuless\nNoDisplay=true\n");
  writeDesktopEntry("my-xterm.desktop", "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm -fa Mono\n");
  writeDesktopEntry("kde-only.desktop", fields + "Name=KDE only\nOnlyShowIn=KDE;\n");
  writeDesktopEntry("uninstalled.desktop", fields + "Name=Uninstalled\nTryExec=/nonexistent/program\n");
  writeDesktopEntry("service.desktop", "[Desktop Entry]\nType=Service\nName=Service\nExec=true\n");
  startProgram();
  click("NSButton", "添加应用…");
  ASSERT_TRUE(waitUntil([&] { return !all("openPanel").empty(); }));
  ASSERT_TRUE(waitForActiveWindow("选择需要设置输入法的应用"));
  const auto offered = [&] {
    std::set<std::string> names;
    for (const auto& kind : {"panelItem", "panelItemSelected"})
      for (const auto& item : all(kind)) names.insert(item.name);
    return names;
  };
  std::set<std::string> names = offered();
  // A second XTerm is listed too, each with its id.
  for (const char* name :
       {"Discord（已有规则）", "XTerm — debian-xterm.desktop", "XTerm — my-xterm.desktop", "UXTerm", "VqPlain"})
    EXPECT_TRUE(names.contains(name)) << name << " " << ::testing::PrintToString(names);
  for (const char* name : {"Discord", "XTerm", "Menuless", "KDE only", "Uninstalled", "Service"})
    EXPECT_FALSE(names.contains(name)) << name;
  screenshot("chooser");

  // The search matches the generic name and the keywords too, as the user
  // types.
  for (const char* search : {"jott", "scratchp"}) {
    type(search);
    EXPECT_TRUE(waitUntil([&] { return offered() == std::set<std::string>{"Notes"}; }))
        << search << " " << ::testing::PrintToString(offered());
    if (std::string(search) == "jott") screenshot("chooser-search");
    key("ctrl+a BackSpace");
  }
  ASSERT_TRUE(waitUntil([&] { return offered().contains("Discord（已有规则）"); }));

  // "Pick a window": the pointer is grabbed, and a real click (XTest) on the
  // plain window picks its program.
  click("panelButton", "选取窗口…");
  ASSERT_TRUE(waitUntil([&] {
    auto hint = all("panelHint");
    return !hint.empty() && hint.front().name.find("请点击") != std::string::npos;
  })) << dump();
  // Where the user sees it: beside the settings window, on top.
  const std::string position = shell("xdotool getwindowgeometry --shell " + plain + " | sed -n 's/^[XY]=//p' | tr '\\n' ' '").output;
  struct MoveBack {
    std::string command;
    ~MoveBack() { shell(command); }
  } moveBack{"xdotool windowmove --sync " + plain + " " + position};
  ASSERT_EQ(shell("xdotool windowmove --sync " + plain + " 900 420 windowraise " + plain).status, 0);
  const Control frame = windowGeometry(plain);
  ASSERT_EQ(shell("xdotool mousemove " + std::to_string(frame.centreX()) + " " + std::to_string(frame.centreY()) +
                  " click 1")
                .status,
            0);
  ASSERT_TRUE(waitUntil([&] {
    auto selected = all("panelItemSelected");
    return selected.size() == 1 && selected.front().name == "VqPlain";
  })) << all("panelHint").front().name;
  EXPECT_NE(all("panelHint").front().name.find("wmclass:VqPlain"), std::string::npos) << all("panelHint").front().name;
  screenshot("chooser-picked");
  click("panelButton", "添加");
  ASSERT_TRUE(waitUntil([&] { return storedConfiguration()["rules"].size() == 2; })) << storedConfiguration().dump();
  json picked = json::object();
  const json stored = storedConfiguration();
  for (const auto& rule : stored["rules"])
    if (rule["bundleID"] == "wmclass:VqPlain") picked = rule;
  EXPECT_EQ(picked.value("name", ""), "VqPlain") << storedConfiguration().dump();
  EXPECT_EQ(picked.value("mode", ""), "traditional");

  // In front, the program without an entry or a _NET_WM_PID switches to its
  // rule's method (the default's before it), and the status line names it.
  rig.bringToFront("FINDER");
  ASSERT_TRUE(waitUntil([&] { return rig.focusedInputContext().method == "pinyin"; }, 10))
      << rig.focusedInputContext().method;
  rig.bringToFront("PLAIN");
  EXPECT_TRUE(waitUntil([&] { return rig.activeWindow() == plain && rig.focusedInputContext().method == "chewing"; },
                        10))
      << rig.activeWindow() << " " << rig.focusedInputContext().method;
  EXPECT_TRUE(waitUntil([&] { return statusLine().find("VqPlain") != std::string::npos; })) << statusLine();

  // Opened again, the chooser marks the picked program's rule. An entry that
  // leaves the menus while the chooser is up is not added, and the status
  // line says why.
  shell("xdotool search --name '^Velquin 设置$' windowactivate --sync");
  ASSERT_TRUE(waitForActiveWindow("Velquin 设置"));
  click("NSButton", "添加应用…");
  ASSERT_TRUE(waitForActiveWindow("选择需要设置输入法的应用"));
  EXPECT_TRUE(waitUntil([&] { return offered().contains("VqPlain（已有规则）"); }))
      << ::testing::PrintToString(offered());
  type("jott");
  ASSERT_TRUE(waitUntil([&] { return find("panelItemSelected", "Notes").has_value(); }));
  writeDesktopEntry("org.example.Notes.desktop", fields + "Name=Notes\nNoDisplay=true\n");
  key("Return");
  EXPECT_TRUE(waitUntil([&] {
    return statusLine().find("未添加：“org.example.Notes.desktop”不在应用菜单中（NoDisplay=true）") != std::string::npos;
  })) << statusLine();
  EXPECT_EQ(storedConfiguration()["rules"].size(), 2u);
}

// More rules than the table area shows: scrolled with the mouse wheel, every
// row that comes into view shows its application, also those the retained
// table made no cell for.
TEST_F(SessionUiTest, ScrollingALongRuleListShowsEveryRow) {
  json rules = json::array();
  for (int i = 1; i <= 12; ++i) {
    const std::string name = (i < 10 ? "App 0" : "App ") + std::to_string(i);
    rules.push_back({{"bundleID", "app" + std::to_string(i) + ".desktop"}, {"name", name}, {"mode", "simplified"}});
  }
  storeConfiguration(configuration(true, "pinyin", "chewing", rules));
  startProgram();
  ASSERT_TRUE(waitUntil([&] { return !all("row").empty(); }));
  EXPECT_EQ(all("row").front().name, "App 01");
  ASSERT_LT(all("row").size(), 12u) << "the table area shows every rule; nothing to scroll";
  const Control table = find("NSTableView", "应用规则").value();
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(shell("xdotool mousemove " + std::to_string(table.centreX()) + " " + std::to_string(table.centreY()) +
                    " click 5")
                  .status,
              0);
  }
  EXPECT_TRUE(waitUntil([&] {
    const auto rows = all("row");
    return !rows.empty() && rows.back().name == "App 12";
  })) << (all("row").empty() ? std::string("no rows") : all("row").back().name);
  for (const auto& row : all("row")) EXPECT_EQ(row.name.rfind("App ", 0), 0u) << row.name;
}

TEST_F(SessionUiTest, AConfiguredSourceThatIsNotEnabledIsShownAndSelected) {
  storeConfiguration(configuration(true, "no-such-method", "chewing"));
  startProgram();
  EXPECT_TRUE(find("NSPopUpButton", "默认输入法").has_value());
  const std::string text = dump();
  EXPECT_NE(text.find("\"未启用 · no-such-method\" object=\"no-such-method\" (selected)"), std::string::npos) << text;
  EXPECT_NE(text.find("\"默认 · 未启用 · no-such-method\""), std::string::npos) << text;
  screenshot("settings-not-enabled");
}

TEST_F(SessionUiTest, AnUnreadableConfigurationIsShownInRedOnTheStatusLine) {
  storeConfiguration(std::string("{ not json"));
  startProgram();
  EXPECT_TRUE(waitUntil([&] { return statusLine().find("配置无法读取；已暂停，原配置未覆盖。") != std::string::npos; }))
      << statusLine();
  EXPECT_NE(statusLine().find("color=systemRedColor"), std::string::npos) << statusLine();
  EXPECT_EQ(find("NSSwitch", "自动切换").has_value(), true);
  screenshot("settings-error");

  // The menu's key equivalents work in the settings window: Control-Q quits.
  key("ctrl+q");
  EXPECT_EQ(waitForExit(5), 0);
}

// The user clicks the settings window while the sync window has the focus:
// the click stands. The refresh sees the settings window key and gives
// nothing back, and nothing takes the focus from it afterwards.
TEST_F(SessionUiTest, AClickOnTheSettingsWindowDuringARefreshKeepsTheFocus) {
  const SessionRig& rig = SessionRig::shared();
  rig.resetClients({"FINDER", "DISCORD"});
  writeDesktopEntry("discord.desktop", readFile(rig.directory() + "/home/.local/share/applications/discord.desktop"));
  storeConfiguration(configuration(
      true, "pinyin", "chewing",
      json::array({{{"bundleID", "discord.desktop"}, {"name", "Discord"}, {"mode", "traditional"}}})));
  startProgram();
  const std::optional<Control> label = uncoveredLabel({windowGeometry(rig.window("DISCORD"))});
  ASSERT_TRUE(label.has_value()) << "every label of the settings window lies under the client";
  const std::string watcher =
      whenActive("Velquin · 输入会话同步", "xdotool mousemove " + std::to_string(label->centreX()) + " " +
                                              std::to_string(label->centreY()) + " click 1");
  rig.bringToFront("DISCORD");
  ASSERT_TRUE(waitUntil([&] { return readFile(watcher).find("done") != std::string::npos; }, 10))
      << "the sync window never took the focus: " << readFile(watcher);
  // Past the hand-back (0.15 s) and the verification's last wait (1 s).
  const auto seen = activeWindowsFor(2.0);
  std::string titles;
  for (const auto& title : seen) titles += "[" + title + "] ";
  const auto clicked = std::find(seen.begin(), seen.end(), "Velquin 设置");
  ASSERT_NE(clicked, seen.end()) << "the click never activated the settings window: " << titles;
  EXPECT_EQ(clicked + 1, seen.end()) << "the click was undone: " << titles;
}

// The client the refresh is for quits while the sync window has the focus:
// the program has nobody to hand the focus back to and must not keep it. The
// window manager alone would give it to the settings window, which had it
// last before the client; the program gives the front away instead.
TEST_F(SessionUiTest, WhenTheClientQuitsDuringARefreshTheProgramGivesTheKeyboardAway) {
  const SessionRig& rig = SessionRig::shared();
  rig.resetClients({"FINDER"});
  writeDesktopEntry("wechat.desktop", readFile(rig.directory() + "/home/.local/share/applications/wechat.desktop"));
  storeConfiguration(configuration(
      true, "pinyin", "chewing",
      json::array({{{"bundleID", "wechat.desktop"}, {"name", "WeChat"}, {"mode", "traditional"}}})));
  startProgram();
  // A client of its own (the rig's stay), with the rule's window class; the
  // window manager gives its new window the focus.
  const std::string leaving = (kOutput / (testName() + ".pid")).string();
  const std::string watcher = whenActive("Velquin · 输入会话同步", "kill $(cat " + quoted(leaving) + ")");
  shell("(zenity --entry --class=VqWeChat --name=vqwechat --title=Leaving --text=Leaving > /dev/null 2>&1 & echo $! > " +
        quoted(leaving) + ")");
  ASSERT_TRUE(waitUntil([&] { return readFile(watcher).find("done") != std::string::npos; }, 10))
      << "the sync window never took the focus: " << readFile(watcher) << "; active: " << activeWindowName()
      << "; " << statusLine();
  // The front goes to another client, which then gets its own switch (a
  // refresh of its own through the sync window); the program's settings
  // window never gets the keyboard, and the program does not keep it.
  EXPECT_TRUE(waitUntil([&] { return activePid() > 0 && activePid() != pid_; }, 3)) << "the program kept the keyboard";
  const auto seen = activeWindowsFor(2.0);
  std::string titles;
  for (const auto& title : seen) titles += "[" + title + "] ";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "Velquin 设置"), 0) << titles;
  EXPECT_NE(activePid(), pid_) << titles;
}

// The program asks the window manager to activate its settings window (the
// menu's entry), and the user minimizes the window at once. The window
// manager may carry out the activation after the minimize (here: the same
// request once more, within the 1.5 s in which an activation is taken for
// the answer to the program's own): the window goes back down instead of
// popping up again, and stays down.
TEST_F(SessionUiTest, AnActivationAnsweredAfterTheUserMinimizedTheWindowKeepsItDown) {
  const SessionRig& rig = SessionRig::shared();
  storeConfiguration(configuration(true, "pinyin", "chewing"));
  startProgram();
  ASSERT_TRUE(host_->waitForItemOf(pid_, 10));
  std::vector<TrayMenuEntry> menu;
  ASSERT_TRUE(waitUntil([&] { return (menu = host_->menu()).size() == 7; }));
  ASSERT_EQ(menu[3].label.toStdString(), "应用规则与输入法设置…");
  rig.bringToFront("FINDER");
  std::string settings = shell("xdotool search --name '^Velquin 设置$' | head -1").output;
  while (!settings.empty() && settings.back() == '\n') settings.pop_back();
  // The retained window's state as the program dumps it: only windows on
  // screen are listed.
  const auto onScreen = [&] { return dump().find("NSWindow title=\"Velquin 设置\"") != std::string::npos; };
  const auto minimized = [&] {
    return shell("xprop -id " + settings + " _NET_WM_STATE").output.find("_NET_WM_STATE_HIDDEN") != std::string::npos;
  };

  QElapsedTimer sinceRequest;
  ASSERT_TRUE(host_->clickMenuEntry(menu[3].id)) << host_->lastError().toStdString();
  sinceRequest.start();
  ASSERT_TRUE(waitForActiveWindow("Velquin 设置"));
  shell("xdotool windowminimize --sync " + settings);
  ASSERT_TRUE(waitUntil([&] { return !onScreen(); }, 2)) << "the window was not minimized";
  // The answer comes 0.6 s after the minimize: by then the program has seen
  // its window lose the focus (Qt waits 0.4 s for a focus that moves on).
  TrayHost::serve(0.6);
  ASSERT_LT(sinceRequest.elapsed(), 1300) << "too slow to answer within the program's 1.5 s";
  shell("xdotool windowactivate " + settings);
  // The window manager maps it again; the program sends it back down.
  EXPECT_TRUE(waitUntil([&] { return minimized() && !onScreen(); }, 3));
  // Nothing may bring it up while the earlier request could still act (the
  // program's guard ends 1.5 s after it): looked at throughout, to 1 s past it.
  bool stayedDown = true, stayedOffScreen = true;
  while (sinceRequest.elapsed() < 2500 && stayedDown && stayedOffScreen) {
    stayedDown = minimized();
    stayedOffScreen = !onScreen();
    TrayHost::serve(0.02);
  }
  EXPECT_TRUE(stayedDown) << "the minimized window popped up again";
  EXPECT_TRUE(stayedOffScreen) << "the program took the window out of the Dock";
  screenshot("minimized-stays-down");
}

// The same for the about panel, which is no window of the retained tree: the
// user clicks it while the sync window has the focus, and it keeps the focus.
TEST_F(SessionUiTest, AClickOnTheAboutPanelDuringARefreshKeepsTheFocus) {
  const SessionRig& rig = SessionRig::shared();
  rig.resetClients({"FINDER", "DISCORD"});
  storeConfiguration(configuration(true, "pinyin", "chewing"));
  startProgram();
  ASSERT_TRUE(host_->waitForItemOf(pid_, 10));
  std::vector<TrayMenuEntry> menu;
  ASSERT_TRUE(waitUntil([&] { return (menu = host_->menu()).size() == 7; }));
  ASSERT_EQ(menu[4].label.toStdString(), "关于Velquin…");
  ASSERT_TRUE(host_->clickMenuEntry(menu[4].id)) << host_->lastError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !all("aboutPanel").empty(); }));
  const Control about = all("aboutPanel").front();
  std::string aboutTitle;
  ASSERT_TRUE(waitUntil([&] { return !(aboutTitle = activeWindowName()).empty() && aboutTitle != "Velquin 设置"; }));
  // Just inside the panel's top left corner, below its title bar: clear of
  // the client (its frame included), which the window manager places on top.
  const int x = about.x + 12, y = about.y + 40;
  Control client = windowGeometry(rig.window("DISCORD"));
  client.x -= 40, client.y -= 40, client.width += 80, client.height += 80;
  ASSERT_FALSE(inside(client, x, y)) << "the about panel's corner lies under the client";
  const std::string watcher =
      whenActive("Velquin · 输入会话同步", "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  rig.bringToFront("DISCORD");
  ASSERT_TRUE(waitUntil([&] { return readFile(watcher).find("done") != std::string::npos; }, 10))
      << "the sync window never took the focus: " << readFile(watcher);
  const auto seen = activeWindowsFor(2.0);
  screenshot("about-panel-clicked-during-refresh");
  std::string titles;
  for (const auto& title : seen) titles += "[" + title + "] ";
  const auto clicked = std::find(seen.begin(), seen.end(), aboutTitle);
  ASSERT_NE(clicked, seen.end()) << "the click never activated the about panel: " << titles;
  EXPECT_EQ(clicked + 1, seen.end()) << "the click was undone: " << titles;
}

}  // namespace
}  // namespace velquin::testing

int main(int argc, char** argv) {
  // The tray host and the inspector's client are served by this event loop.
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
