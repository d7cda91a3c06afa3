// The KDE Plasma window system on a real KWin (kwin_wayland --virtual) with
// real GTK Wayland windows: the front window as KWin activates windows, with
// its desktop entry and process; activation through KWin; the script gone
// after the backend, and one left by an earlier run replaced; and a report
// from any bus peer but KWin refused.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/session/kwin/kwin_script_windows.h"
#include "platform/session/kwin/kwin_scripts.h"
#include "tests/session/kwin/kwin_session.h"
#include "tests/session/qt_loop.h"
#include "tests/session/session_rig.h"

namespace velquin::session_testing {
namespace {

using platform::session::KWinScriptWindows;
using platform::session::WindowId;

// Runs the KWin script backend against a live KWin and checks what it reports about real windows.
// A test knows its windows by the pid that open() returns, while the backend hands out WindowIds,
// so windowOf() and frontIs() translate between them. Reports reach the backend only while the Qt
// loop turns, so each wait goes through spinUntil() rather than a sleep. Opened pids collect in
// opened_, and TearDown() closes them so that the next test starts without them.
class KWinFrontWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& session = KWinSession::shared();
    // Skipping here keeps the test body from running; TearDown() still runs, with opened_ empty.
    if (!session.missing().empty()) GTEST_SKIP() << session.missing();
    // QCoreApplication keeps references to argc and argv, so they are static like the object
    // itself. It is made once and never deleted, as a process may hold only one at a time.
    static int argc = 1;
    static char name[] = "kwin_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);  // the run loop the backend is served by
    (void)app;
  }
  void TearDown() override {
    for (pid_t window : opened_) KWinSession::shared().close(window);
  }

  // The pid comes back before the backend need have heard of the window; callers wait with
  // frontIs() before relying on it.
  pid_t open(const std::string& appId) {
    pid_t pid = KWinSession::shared().openWindow(appId);
    opened_.push_back(pid);
    return pid;
  }

  static bool spinUntil(const std::function<bool()>& condition, double seconds = 10) {
    return spinQtLoopUntil(condition, seconds);
  }

  // The first window of that process, or nullopt; tests also use the nullopt to show that a window
  // is gone or was never accepted.
  static std::optional<WindowId> windowOf(const KWinScriptWindows& windows, pid_t pid) {
    for (WindowId w : windows.windows())
      if (windows.processOf(w) == pid) return w;
    return std::nullopt;
  }
  static bool frontIs(const KWinScriptWindows& windows, pid_t pid) {
    auto front = windows.frontWindow();
    return front && windows.processOf(*front) == pid;
  }

  // KWin's own Scripting object, asked from a connection of the test's.
  static bool scriptLoaded(const char* pluginName) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // An int, not a bool, because sd-bus writes an int for type "b". It stays 0 when the call
    // fails, which then reads as not loaded.
    int loaded = 0;
    if (sd_bus_call_method(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded", &error,
                           &reply, "s", pluginName) >= 0)
      sd_bus_message_read(reply, "b", &loaded);
    // Reached on failure too: unreferencing a null reply does nothing.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return loaded;
  }

  std::vector<pid_t> opened_;
};

TEST_F(KWinFrontWindow, EachWindowKWinActivatesIsReportedWithItsEntryAndProcess) {
  KWinScriptWindows windows;
  ASSERT_EQ(windows.problem(), std::nullopt);
  EXPECT_FALSE(windows.serviceName().empty());
  int changes = 0;
  windows.setFrontChanged([&] { ++changes; });

  // The app_id names an installed entry; then one only StartupWMClass names.
  struct Case {
    const char* appId;
    const char* entry;
  } cases[] = {{"org.gnome.Terminal", "org.gnome.Terminal.desktop"}, {"VqWeChat", "wechat.desktop"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appId);
    // Taken before the window opens, so that only reports caused by this window count; more than
    // one is allowed.
    const int before = changes;
    const pid_t pid = open(c.appId);
    ASSERT_TRUE(spinUntil([&] { return frontIs(windows, pid); }));
    EXPECT_GT(changes, before);
    const WindowId front = *windows.frontWindow();
    EXPECT_EQ(windows.applicationOf(front).desktopEntryId, c.entry);
    // The raw app_id is kept beside the resolved entry: for the second case this is "VqWeChat"
    // while the entry is "wechat.desktop".
    EXPECT_EQ(windows.desktopFileOf(front), c.appId);
    EXPECT_EQ(windows.windows().back(), front);
  }
  // The first case's window is still open, merely no longer in front.
  EXPECT_EQ(windows.windows().size(), 2u);
}

TEST_F(KWinFrontWindow, ActivationMovesKWinsFocusAndClosedWindowsGo) {
  const pid_t first = open("org.gnome.Terminal");
  {
    // The first window must be in front before the second opens; otherwise the two could be
    // activated in either order.
    KWinScriptWindows watch;  // sees when the first window is up
    ASSERT_TRUE(spinUntil([&] { return frontIs(watch, first); }));
  }
  const pid_t second = open("VqWeChat");
  // Both windows are there before the backend starts: the one KWin never
  // activated since then is known too.
  {
    KWinScriptWindows watch;
    ASSERT_TRUE(spinUntil([&] { return frontIs(watch, second); }));
  }
  KWinScriptWindows windows;
  ASSERT_EQ(windows.problem(), std::nullopt);
  ASSERT_TRUE(spinUntil([&] { return windowOf(windows, first) && frontIs(windows, second); }));
  const WindowId firstWindow = *windowOf(windows, first);
  const WindowId secondWindow = *windows.frontWindow();
  EXPECT_EQ(windows.windows().size(), 2u);

  // Back and forth: each report is KWin's own clientActivated, so it is KWin
  // whose active window moved.
  for (auto [target, pid] : {std::pair{firstWindow, first}, std::pair{secondWindow, second},
                             std::pair{firstWindow, first}}) {
    // The second window is in front at the start, so the order first, second, first makes each
    // request a real change.
    ASSERT_TRUE(windows.activate(target));
    EXPECT_TRUE(spinUntil([&] { return frontIs(windows, pid); })) << "window of pid " << pid;
  }
  // Asked twice before KWin answered the first (the one in front already):
  // the later request is carried out too.
  ASSERT_TRUE(windows.activate(firstWindow));
  ASSERT_TRUE(windows.activate(secondWindow));
  EXPECT_TRUE(spinUntil([&] { return frontIs(windows, second); }));
  // Puts the first window in front again, so that closing it below forces KWin to choose another.
  ASSERT_TRUE(windows.activate(firstWindow));
  EXPECT_TRUE(spinUntil([&] { return frontIs(windows, first); }));
  EXPECT_FALSE(windows.activate(9999)) << "a window KWin never reported";

  KWinSession::shared().close(first);
  EXPECT_TRUE(spinUntil([&] { return !windowOf(windows, first); }));
  EXPECT_TRUE(spinUntil([&] { return frontIs(windows, second); })) << "KWin activates the one left";
}

TEST_F(KWinFrontWindow, AReportFromAnotherPeerIsRefused) {
  KWinScriptWindows windows;
  ASSERT_EQ(windows.problem(), std::nullopt);
  const pid_t pid = open("VqWeChat");
  ASSERT_TRUE(spinUntil([&] { return frontIs(windows, pid); }));
  int changes = 0;
  // Counting starts only once the real window is in front, so its own report does not disturb the
  // expected 0.
  windows.setFrontChanged([&] { ++changes; });

  // Any peer can reach the service; only KWin's unique name may report.
  sd_bus* other = nullptr;
  ASSERT_GE(sd_bus_open_user(&other), 0);
  sd_bus_message* call = nullptr;
  ASSERT_GE(sd_bus_message_new_method_call(other, &call, windows.serviceName().c_str(),
                                           platform::session::kwin::kCallbackPath,
                                           platform::session::kwin::kCallbackInterface, "Activated"),
            0);
  // The last string is the pid the forged window claims; the search for 4242 at the end shows that
  // no such window was taken in.
  ASSERT_GE(sd_bus_message_append(call, "ssss", "{forged}", "org.gnome.Terminal", "org.gnome.Terminal", "4242"), 0);
  struct Answer {
    bool came = false;
    std::string error;
  } answer;
  // Asynchronous because the backend answers on this same thread: a blocking call would keep the
  // loop from running, and no answer could come.
  ASSERT_GE(sd_bus_call_async(
                other, nullptr, call,
                [](sd_bus_message* reply, void* data, sd_bus_error*) {
                  auto* got = static_cast<Answer*>(data);
                  got->came = true;
                  // A reply without an error leaves the string empty, so an accepted report fails
                  // the comparison below.
                  if (const sd_bus_error* e = sd_bus_message_get_error(reply); e && e->name) got->error = e->name;
                  return 0;
                },
                &answer, 0),
            0);
  // The backend answers from the loop this test spins.
  ASSERT_TRUE(spinUntil([&] {
    // Handles everything pending on this connection; a result of 0 means nothing is left, and the
    // Qt loop gets its turn again.
    while (sd_bus_process(other, nullptr) > 0) {
    }
    return answer.came;
  }));
  EXPECT_EQ(answer.error, SD_BUS_ERROR_ACCESS_DENIED);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(other);

  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(frontIs(windows, pid));
  EXPECT_FALSE(windowOf(windows, 4242));
}

TEST_F(KWinFrontWindow, TheScriptGoesWithTheBackendAndAStaleOneIsReplaced) {
  // A front script a run that crashed left behind, calling a name now gone.
  const auto stale = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "velquin" / "stale.js";
  // The temporary stream closes at the end of the statement, so the script is fully written before
  // KWin is asked to load it.
  std::ofstream(stale) << platform::session::kwin::frontScript(":1.999999");
  const auto loaded = shell("dbus-send --session --print-reply=literal --dest=org.kde.KWin /Scripting "
                            "org.kde.kwin.Scripting.loadScript string:" + stale.string() + " string:" +
                            platform::session::kwin::kFrontScriptName);
  ASSERT_EQ(loaded.status, 0) << loaded.output;
  // Skips the five characters of "int32", and atoi skips the blank after them: "int32 3" gives 3,
  // and the script is then run at object path /3.
  const int id = std::atoi(loaded.output.substr(loaded.output.find("int32") + 5).c_str());
  ASSERT_GE(id, 0) << loaded.output;
  const auto ran = shell("dbus-send --session --print-reply --dest=org.kde.KWin /" + std::to_string(id) +
                         " org.kde.kwin.Script.run");
  ASSERT_EQ(ran.status, 0) << loaded.output << ran.output;
  ASSERT_TRUE(scriptLoaded(platform::session::kwin::kFrontScriptName));

  const pid_t pid = open("org.gnome.Terminal");
  {
    KWinScriptWindows windows;
    ASSERT_EQ(windows.problem(), std::nullopt);
    // The stale script reports to another bus name, so a front window seen here comes from the
    // backend's own script under the same plugin name.
    EXPECT_TRUE(spinUntil([&] { return frontIs(windows, pid); }));
    EXPECT_TRUE(scriptLoaded(platform::session::kwin::kFrontScriptName));
    auto front = windows.frontWindow();
    ASSERT_TRUE(front);
    ASSERT_TRUE(windows.activate(*front));
    // Waits until the activation script is really loaded; without that, its absence after the
    // block would prove nothing.
    EXPECT_TRUE(spinUntil([] { return scriptLoaded(platform::session::kwin::kActivationScriptName); }));
  }
  // Asked straight after the destructor without spinning, so the unloading cannot be left to a
  // later turn of the loop.
  EXPECT_FALSE(scriptLoaded(platform::session::kwin::kFrontScriptName));
  EXPECT_FALSE(scriptLoaded(platform::session::kwin::kActivationScriptName));
}

TEST_F(KWinFrontWindow, KWinLeavingIsSaidAndANewKWinIsGivenTheScript) {
  KWinScriptWindows windows;
  ASSERT_EQ(windows.problem(), std::nullopt);
  const pid_t before = open("VqWeChat");
  ASSERT_TRUE(spinUntil([&] { return frontIs(windows, before); }));

  ASSERT_TRUE(KWinSession::shared().stopKWin());
  // The same backend object lives through KWin's stop and restart; it has to notice both by
  // itself.
  ASSERT_TRUE(spinUntil([&] { return windows.problem().has_value(); }));
  EXPECT_NE(windows.problem()->find("KWin"), std::string::npos) << *windows.problem();
  EXPECT_EQ(windows.frontWindow(), std::nullopt);
  EXPECT_TRUE(windows.windows().empty());

  ASSERT_TRUE(KWinSession::shared().startKWin());
  EXPECT_TRUE(spinUntil([&] { return !windows.problem(); })) << windows.problem().value_or("");
  EXPECT_TRUE(scriptLoaded(platform::session::kwin::kFrontScriptName));
  const pid_t after = open("org.gnome.Terminal");
  EXPECT_TRUE(spinUntil([&] { return frontIs(windows, after); }));
}

TEST_F(KWinFrontWindow, WithoutKWinOnTheBusTheProblemIsSaid) {
  // Copied into a string because the setenv below may invalidate the pointer getenv returned.
  const std::string kwinBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  {
    PrivateBus bus(KWinSession::shared().directory(), "bare");
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    KWinScriptWindows windows(/*serve=*/false);
    // Restored before the first assertion, since a failing ASSERT returns at once and would leave
    // later tests on the bare bus. The backend goes before the bus, being declared after it.
    setenv("DBUS_SESSION_BUS_ADDRESS", kwinBus.c_str(), 1);
    ASSERT_TRUE(windows.problem());
    EXPECT_NE(windows.problem()->find("org.kde.KWin"), std::string::npos) << *windows.problem();
    EXPECT_EQ(windows.frontWindow(), std::nullopt);
  }
}

}  // namespace
}  // namespace velquin::session_testing
