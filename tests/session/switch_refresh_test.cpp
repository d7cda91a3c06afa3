// How often the running program takes the focus for a front change: one
// refresh (the sync window active once, then the client again), however its
// activation attempts and the window manager's answers fall. A refresh more is
// a visible flicker and keys typed meanwhile go to the sync window; a refresh
// that starts itself again after its own hand-back never ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/session/session_rig.h"

namespace velquin::session_testing {
namespace {

// A switch on a loaded machine, the window manager stalled included.
constexpr double kSwitchWait = 10;

const std::string kSyncWindowTitle = "Velquin · 输入会话同步";
// After the change, the program's last activation attempt comes at 1.3 s;
// with the refresh it may start, it is over by 1.8 s.
constexpr double kAttemptsSpan = 1.3 + 0.5;

// Holds when `condition` holds at every look for `seconds`.
bool throughout(const std::function<bool()>& condition, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline)
    if (!condition()) return false;
  return condition();
}

class SwitchRefreshTest : public ::testing::Test {
 protected:
  SessionRig& rig = SessionRig::shared();

  void TearDown() override {
    kill(rig.pid("WINDOW_MANAGER"), SIGCONT);  // whatever became of a case that stopped it
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

  bool typesWith(const std::string& role, const std::string& method) {
    auto focus = rig.focusedInputContext();
    return focus.program == SessionRig::programOf(role) && focus.method == method &&
           rig.activeWindow() == rig.window(role);
  }

  pid_t pid_ = -1;
};

// The sync window's activations among `active` from `seen` on (the window
// manager may set the same active window twice), listed.
int syncWindowActivations(const std::vector<ActiveWindowSpy::Entry>& active, std::size_t seen, std::string& listed) {
  int count = 0;
  for (std::size_t i = seen; i < active.size(); ++i) {
    if (active[i].title == kSyncWindowTitle && (i == 0 || active[i - 1].window != active[i].window)) ++count;
    listed += "\n  " + std::to_string(active[i].time - active[seen].time) + " s: " + std::to_string(active[i].window) +
              " " + active[i].title;
  }
  return count;
}

// Each front change, the client's rule asking for another method than it
// has: once the program reports the switch, the sync window was active
// exactly once, and nothing moves the focus or the method again until past
// the last activation attempt. (A refresh started by every attempt shows
// here as three or four.)
TEST_F(SwitchRefreshTest, EachFrontChangeTakesTheFocusOnce) {
  ASSERT_TRUE(rig.resetClients({"FINDER", "DISCORD", "WECHAT"}));
  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})"));
  ActiveWindowSpy spy(rig.directory() + "/active-window.log");
  ASSERT_TRUE(spy.started());
  pid_ = rig.startProgram();
  ASSERT_GT(pid_, 0) << "the program did not start";

  // From a client: the first switch away from the settings window is not
  // what this counts.
  rig.bringToFront("WECHAT");
  ASSERT_TRUE(eventually([&] { return SessionRig::statusLine().find(" → ") != std::string::npos; }, kSwitchWait))
      << SessionRig::statusLine();
  ASSERT_TRUE(throughout([&] { return typesWith("WECHAT", "pinyin"); }, kAttemptsSpan))
      << "the focus or the method moved again: " << rig.activeWindow() << " active";

  const std::pair<const char*, const char*> changes[] = {{"FINDER", "chewing"}, {"DISCORD", "pinyin"}, {"FINDER", "chewing"}};
  for (const auto& [role, method] : changes) {
    SCOPED_TRACE(role);
    const std::size_t seen = spy.entries().size();
    const std::string before = SessionRig::statusLine();
    rig.bringToFront(role);
    EXPECT_TRUE(eventually([&] {
      const auto line = SessionRig::statusLine();
      return line.find(" → ") != std::string::npos && line != before;
    }, kSwitchWait)) << "no switch reported: " << SessionRig::statusLine();
    EXPECT_TRUE(throughout([&, role = role, method = method] { return typesWith(role, method); }, kAttemptsSpan))
        << "the focus or the method moved again: " << rig.activeWindow() << " active, "
        << rig.focusedInputContext().program << " types with " << rig.focusedInputContext().method;
    std::string listed;
    EXPECT_EQ(syncWindowActivations(spy.entries(), seen, listed), 1)
        << "refreshes for one front change; the active window:" << listed;
  }
}

// A window manager late to carry out the hand-back: stopped from the moment
// the sync window is active until 1.5 s later, past the program's 1.0 s wait
// for the hand-back, so the refresh has ended when the hand-back and its
// notification come. Meanwhile the window manager still shows the sync
// window active, which the front-application poll must not take for a
// change to this program; the notification is the refresh's own doing and
// no front change either. The client switched before is in front and no
// second refresh follows.
TEST_F(SwitchRefreshTest, ALateHandBackStartsNoSecondRefresh) {
  ASSERT_TRUE(rig.resetClients({"FINDER", "DISCORD"}));
  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing",
      "rules": [{"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})"));
  ActiveWindowSpy spy(rig.directory() + "/active-window.log");
  ASSERT_TRUE(spy.started());
  pid_ = rig.startProgram();
  ASSERT_GT(pid_, 0) << "the program did not start";
  // A first change makes the sync window, whose id the stall waits for.
  rig.bringToFront("FINDER");
  ASSERT_TRUE(eventually([&] { return SessionRig::statusLine().find(" → ") != std::string::npos; }, kSwitchWait))
      << SessionRig::statusLine();
  unsigned long syncWindow = 0;
  for (const auto& entry : spy.entries())
    if (entry.title == kSyncWindowTitle) syncWindow = entry.window;
  ASSERT_NE(syncWindow, 0u);
  ASSERT_TRUE(throughout([&] { return typesWith("FINDER", "chewing"); }, kAttemptsSpan))
      << rig.activeWindow() << " active, " << rig.focusedInputContext().program << " types with "
      << rig.focusedInputContext().method << "; " << SessionRig::statusLine();

  const std::string ready = rig.directory() + "/stall.ready";
  const std::string wm = std::to_string(rig.pid("WINDOW_MANAGER"));
  shell("(timeout 20 xprop -root -spy _NET_ACTIVE_WINDOW | while read -r line; do touch " + ready +
        "; id=$((${line##*# })); if [ $id = " + std::to_string(syncWindow) + " ]; then kill -STOP " + wm +
        "; sleep 1.5; kill -CONT " + wm + "; break; fi; done) > /dev/null 2>&1 < /dev/null &");
  ASSERT_TRUE(eventually([&] { return shell("test -e " + ready).status == 0; }, kSwitchWait));
  const std::size_t seen = spy.entries().size();
  rig.bringToFront("DISCORD");
  const unsigned long client = std::stoul(rig.window("DISCORD"));
  double syncWindowAt = 0, clientBackAt = 0;
  ASSERT_TRUE(eventually([&] {
    const auto active = spy.entries();
    syncWindowAt = clientBackAt = 0;
    for (std::size_t i = seen; i < active.size() && clientBackAt == 0; ++i) {
      if (active[i].window == syncWindow && syncWindowAt == 0) syncWindowAt = active[i].time;
      if (active[i].window == client && syncWindowAt != 0) clientBackAt = active[i].time;
    }
    return clientBackAt != 0;
  }, kSwitchWait)) << "the client did not come back";
  EXPECT_GT(clientBackAt - syncWindowAt, 1.2) << "the window manager was not late";
  EXPECT_TRUE(throughout([&] { return typesWith("DISCORD", "pinyin"); }, kAttemptsSpan))
      << "the focus or the method moved again: " << rig.activeWindow() << " active";
  std::string listed;
  EXPECT_EQ(syncWindowActivations(spy.entries(), seen, listed), 1)
      << "refreshes for one front change; the active window:" << listed;
}

}  // namespace
}  // namespace velquin::session_testing
