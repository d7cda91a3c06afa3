// A user who switches to a program and on to a second one a moment later,
// while the first one's switch is under way (its attempt at 0.12 s, the sync
// window taking the focus just after): the program chosen last is the one in
// front once things settle, and nothing brings the first one back later.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/session/session_rig.h"

namespace velquin::session_testing {
namespace {

using Clock = std::chrono::steady_clock;

bool eventually(const std::function<bool()>& condition, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

TEST(SecondProgramTest, TheProgramChosenLastStaysInFront) {
  SessionRig& rig = SessionRig::shared();
  rig.resetClients({"DISCORD", "WECHAT", "FINDER"});
  ASSERT_TRUE(rig.storeConfiguration(R"({"enabled": true, "simplifiedID": "pinyin", "traditionalID": "chewing", "rules": [
      {"bundleID": "org.gnome.Nautilus.desktop", "name": "Files", "mode": "traditional"}]})"));
  const int pid = std::stoi(shell(std::string("(") + VELQUIN_X11_BINARY + " > " + rig.directory() +
                                  "/second-program.log 2>&1 & echo $!)")
                                .output);
  ASSERT_EQ(shell("timeout 20 xdotool search --sync --name '^Velquin 设置$'").status, 0) << "the program did not start";
  const auto typesWith = [&](const std::string& role, const std::string& method) {
    const auto focus = rig.focusedInputContext();
    return rig.activeWindow() == rig.window(role) && focus.program == SessionRig::programOf(role) &&
           focus.method == method;
  };

  // Delays between the two choices around the first one's attempt and refresh.
  for (const double delay : {0.11, 0.12, 0.125, 0.13, 0.135, 0.15, 0.17}) {
    SCOPED_TRACE(delay);
    rig.bringToFront("FINDER");
    ASSERT_TRUE(eventually([&] { return typesWith("FINDER", "chewing"); }, 10));
    // The user's two choices: Discord, then WeChat.
    shell("xdotool windowactivate " + rig.window("DISCORD"));
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    shell("xdotool windowactivate " + rig.window("WECHAT"));
    EXPECT_TRUE(eventually([&] { return typesWith("WECHAT", "pinyin"); }, 10))
        << "active " << rig.activeWindow() << ", WeChat " << rig.window("WECHAT");
    // Past every attempt and refresh of both choices (the last attempt is at
    // 1.3 s, its verification done within 1.3 s more): nothing comes back.
    std::vector<std::string> seen;
    const auto until = Clock::now() + std::chrono::milliseconds(3000);
    while (Clock::now() < until) {
      const std::string active = rig.activeWindow();
      if (seen.empty() || seen.back() != active) seen.push_back(active);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string order;
    for (const auto& window : seen) order += window + " ";
    EXPECT_EQ(seen.back(), rig.window("WECHAT")) << order;
    for (const auto& window : seen) EXPECT_NE(window, rig.window("DISCORD")) << "the first choice came back: " << order;
  }
  kill(pid, SIGTERM);
  EXPECT_TRUE(eventually([&] { return kill(pid, 0) != 0; }, 5));
}

}  // namespace
}  // namespace velquin::session_testing
