// The wlroots window system on a real sway: the front window as sway's
// focus moves, the gap between two activations as one change, activation
// moving sway's focus, toplevels coming and going, and app_ids resolved to
// the installed desktop entries.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <unistd.h>
#include <chrono>
#include <cstdlib>

#include "platform/session/wayland/app_id_entries.h"
#include "platform/session/wayland/foreign_toplevels.h"
#include "platform/session/wayland/sway_ipc.h"
#include "tests/session/qt_loop.h"
#include "tests/session/session_rig.h"
#include "tests/session/wayland/sway_session.h"

namespace velquin::session_testing {
namespace {

using platform::session::ForeignToplevels;
using platform::session::WindowId;

constexpr const char* kTerminal = "org.gnome.Terminal";  // foot
constexpr const char* kWeChat = "VqWeChat";              // zenity

class SwayFrontWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& session = SwaySession::shared();
    if (!session.missing().empty()) GTEST_SKIP() << session.missing();
    static int argc = 1;
    static char name[] = "wayland_tests";
    static char* argv[] = {name, nullptr};
    // The run loop the backend is served by; its windows are Qt's Wayland ones.
    static auto* app = [] {
      auto* created = new QApplication(argc, argv);
      // Gone before the session stops (registered later, run earlier): Qt
      // ends the process when its compositor goes away under it.
      std::atexit([] { delete QApplication::instance(); });
      return created;
    }();
    (void)app;
    ASSERT_TRUE(SwaySession::focus(kTerminal));
  }

  static bool spinUntil(const std::function<bool()>& condition, double seconds = 5) {
    return spinQtLoopUntil(condition, seconds);
  }

  static std::optional<WindowId> windowWithAppId(const ForeignToplevels& toplevels, const std::string& appId) {
    for (auto id : toplevels.windows())
      if (toplevels.appIdOf(id) == appId) return id;
    return std::nullopt;
  }

  static std::string frontAppId(const ForeignToplevels& toplevels) {
    auto front = toplevels.frontWindow();
    return front ? toplevels.appIdOf(*front) : "";
  }
};

TEST_F(SwayFrontWindow, SeesEveryToplevelWithItsTitleAndTheFocusedOneInFront) {
  ForeignToplevels toplevels;
  ASSERT_TRUE(toplevels.available()) << toplevels.problem().value_or("");
  auto terminal = windowWithAppId(toplevels, kTerminal);
  auto wechat = windowWithAppId(toplevels, kWeChat);
  ASSERT_TRUE(terminal && wechat);
  EXPECT_EQ(toplevels.titleOf(*terminal), "Terminal");
  EXPECT_EQ(toplevels.titleOf(*wechat), "WeChat");
  EXPECT_EQ(toplevels.frontWindow(), terminal);
  EXPECT_EQ(toplevels.windows().back(), *terminal) << "the window in front is the most recent one";
}

// Every focus change is one announced change, the gap sway reports between
// the old window's deactivation and the new one's activation included.
TEST_F(SwayFrontWindow, AnnouncesEachFocusChangeOnceOnTheRunLoop) {
  ForeignToplevels toplevels;
  std::vector<std::string> announced;
  toplevels.setFrontChanged([&] { announced.push_back(frontAppId(toplevels)); });
  const std::vector<std::string> choices{kWeChat, kTerminal, kWeChat, kTerminal};
  for (const auto& appId : choices) {
    ASSERT_TRUE(SwaySession::focus(appId));
    EXPECT_TRUE(spinUntil([&] { return frontAppId(toplevels) == appId; })) << appId << " never came to the front";
  }
  ASSERT_TRUE(toplevels.roundtrip());  // whatever sway still had to say
  EXPECT_EQ(announced, choices);
}

TEST_F(SwayFrontWindow, FocusingTheFrontWindowAgainIsNoChange) {
  ForeignToplevels toplevels;
  int announced = 0;
  toplevels.setFrontChanged([&] { ++announced; });
  ASSERT_EQ(SwaySession::swaymsg(std::string("[app_id=\"") + kTerminal + "\"] focus"), 0);
  ASSERT_TRUE(toplevels.roundtrip());
  EXPECT_EQ(announced, 0);
}

TEST_F(SwayFrontWindow, ActivationMovesSwaysFocus) {
  ForeignToplevels toplevels;
  auto wechat = windowWithAppId(toplevels, kWeChat);
  auto terminal = windowWithAppId(toplevels, kTerminal);
  ASSERT_TRUE(wechat && terminal);
  ASSERT_TRUE(toplevels.activate(*wechat));
  EXPECT_TRUE(eventually([] { return SwaySession::focusedAppId() == kWeChat; })) << SwaySession::focusedAppId();
  EXPECT_TRUE(spinUntil([&] { return toplevels.frontWindow() == wechat; }));
  ASSERT_TRUE(toplevels.activate(*terminal));
  EXPECT_TRUE(eventually([] { return SwaySession::focusedAppId() == kTerminal; })) << SwaySession::focusedAppId();
  EXPECT_FALSE(toplevels.activate(WindowId{999999})) << "no such toplevel";
}

TEST_F(SwayFrontWindow, FollowsToplevelsThatComeAndGo) {
  ForeignToplevels toplevels;
  std::vector<std::string> announced;
  toplevels.setFrontChanged([&] { announced.push_back(frontAppId(toplevels)); });
  {
    Process scratch("foot --app-id=VqScratch --title=Scratch >/dev/null 2>&1");
    ASSERT_TRUE(spinUntil([&] { return frontAppId(toplevels) == "VqScratch"; })) << "a new window takes the focus";
    EXPECT_EQ(toplevels.titleOf(*toplevels.frontWindow()), "Scratch");
  }
  // Closed: sway gives the focus back to the window before it.
  ASSERT_TRUE(spinUntil([&] { return !windowWithAppId(toplevels, "VqScratch"); })) << "the closed one is forgotten";
  EXPECT_TRUE(spinUntil([&] { return frontAppId(toplevels) == kTerminal; }));
  EXPECT_EQ(announced, (std::vector<std::string>{"VqScratch", kTerminal}));
}

TEST_F(SwayFrontWindow, ResolvesAppIdsToTheInstalledDesktopEntries) {
  ForeignToplevels toplevels;
  struct Case {
    std::string appId;
    std::optional<std::string> entry, name;
  };
  const std::vector<Case> cases{
      {kTerminal, "org.gnome.Terminal.desktop", "Terminal"},  // the entry's file name
      {kWeChat, "wechat.desktop", "WeChat"},                  // its StartupWMClass
      {"ORG.GNOME.TERMINAL", "org.gnome.Terminal.desktop", "Terminal"},  // the file name in another case
      // No entry: the program identifier, the app_id standing where X11 has
      // the window's class, and the app_id as its name.
      {"VqNothing", "wmclass:VqNothing", "VqNothing"},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto resolved = platform::session::resolveAppId(c.appId);
    EXPECT_EQ(resolved.desktopEntryId, c.entry) << c.appId;
    EXPECT_EQ(resolved.localizedName, c.name) << c.appId;
  }
  // And the rig's real windows.
  EXPECT_EQ(toplevels.applicationOf(*windowWithAppId(toplevels, kWeChat)).desktopEntryId, "wechat.desktop");
  EXPECT_EQ(toplevels.applicationOf(*windowWithAppId(toplevels, kTerminal)).desktopEntryId,
            "org.gnome.Terminal.desktop");
}

// The sync window's route on Wayland: this program's own Qt window brought to
// the front with the protocol's activation, and the focus handed back the same way.
TEST_F(SwayFrontWindow, ActivatesThisProgramsOwnQtWindowAndHandsTheFocusBack) {
  ForeignToplevels toplevels;
  QGuiApplication::setDesktopFileName("org.velquin.Velquin");
  QWidget window;
  window.setWindowTitle("Velquin");
  window.resize(240, 120);
  window.show();
  std::optional<WindowId> own;
  ASSERT_TRUE(spinUntil([&] {
    own = windowWithAppId(toplevels, "org.velquin.Velquin");
    return own.has_value();
  })) << "Qt's window never became a toplevel";
  EXPECT_EQ(toplevels.processOf(*own), getpid());
  ASSERT_TRUE(SwaySession::focus(kTerminal));
  auto terminal = windowWithAppId(toplevels, kTerminal);
  ASSERT_TRUE(terminal);

  ASSERT_TRUE(toplevels.activate(*own));
  EXPECT_TRUE(eventually([] { return SwaySession::focusedAppId() == "org.velquin.Velquin"; }))
      << SwaySession::focusedAppId();
  EXPECT_TRUE(spinUntil([&] { return window.isActiveWindow(); })) << "Qt never heard it has the keyboard";
  ASSERT_TRUE(toplevels.activate(*terminal));
  EXPECT_TRUE(eventually([] { return SwaySession::focusedAppId() == kTerminal; })) << SwaySession::focusedAppId();
}

// sway knows each client's process from its socket; the rig started them.
TEST_F(SwayFrontWindow, NamesEachWindowsProcessFromSway) {
  ForeignToplevels toplevels;
  for (const auto& [appId, role] : {std::pair{kTerminal, "TERMINAL"}, std::pair{kWeChat, "WECHAT"}}) {
    auto window = windowWithAppId(toplevels, appId);
    ASSERT_TRUE(window) << appId;
    EXPECT_EQ(toplevels.processOf(*window), SwaySession::shared().pidOf(role)) << appId;
  }
}

// The compositor gone: the window system says so, and the run loop, no
// longer woken by a socket that hung up, goes quiet.
TEST_F(SwayFrontWindow, ACompositorGoingAwayIsSaidAndTheLoopGoesQuiet) {
  auto other = SwaySession::another();
  const std::string socket = other->waylandSocket();
  ForeignToplevels toplevels(socket.c_str());
  ASSERT_TRUE(toplevels.available()) << toplevels.problem().value_or("");
  other->stop();
  ASSERT_TRUE(spinUntil([&] { return toplevels.problem().has_value(); }));
  EXPECT_NE(toplevels.problem()->find(socket), std::string::npos) << *toplevels.problem();
  EXPECT_FALSE(toplevels.frontWindow());
  EXPECT_FALSE(toplevels.activate(WindowId{1}));

  int wakes = 0;
  auto* dispatcher = QAbstractEventDispatcher::instance();
  auto counting = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakes; });
  bool over = false;
  QTimer::singleShot(300, [&] { over = true; });
  while (!over) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QObject::disconnect(counting);
  EXPECT_LT(wakes, 100) << "the loop kept waking for a compositor that has gone";
}

TEST(SwayProcessOf, TellsAWindowOnlyWhenItsViewsAgree) {
  using platform::session::SwayView;
  const std::vector<SwayView> views{
      {10, "foot", "Terminal", false}, {11, "foot", "Scratch", true}, {12, "foot", "Scratch", false},
      {20, "VqWeChat", "WeChat", false}, {20, "VqWeChat", "WeChat", false}};
  struct Case {
    const char* appId;
    const char* title;
    bool front;
    std::optional<int> pid;
  };
  for (const auto& c : std::vector<Case>{{"foot", "Terminal", false, 10},
                                         {"foot", "Scratch", false, std::nullopt},  // two processes: no guess
                                         {"foot", "Scratch", true, 11},             // the front one is focused
                                         {"VqWeChat", "WeChat", false, 20},         // two windows of one process
                                         {"foot", "Gone", false, std::nullopt}})
    EXPECT_EQ(platform::session::swayProcessOf(views, c.appId, c.title, c.front), c.pid) << c.appId << " " << c.title;
}

TEST(WaylandWithoutCompositor, SaysWhichDisplayItCannotReach) {
  ForeignToplevels toplevels("velquin-no-such-display", /*serve=*/false);
  EXPECT_FALSE(toplevels.available());
  EXPECT_FALSE(toplevels.frontWindow());
  ASSERT_TRUE(toplevels.problem());
  EXPECT_NE(toplevels.problem()->find("velquin-no-such-display"), std::string::npos) << *toplevels.problem();
}

}  // namespace
}  // namespace velquin::session_testing
