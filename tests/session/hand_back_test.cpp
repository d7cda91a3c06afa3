// The refresh gives the focus back itself. When the sync window closes, the
// window manager gives the focus to the window that had it before, so the
// client being active again afterwards shows nothing about the program: the
// program's own EWMH activation request for the client must be seen. Every
// _NET_ACTIVE_WINDOW request goes to the root window with the substructure
// masks, so a client that selects SubstructureNotify there (xev) sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/session/session_rig.h"

namespace velquin::session_testing {
namespace {

// The windows named by the _NET_ACTIVE_WINDOW requests xev saw, in order.
std::vector<unsigned long> activationRequests(const std::string& xevLog) {
  std::ifstream in(xevLog);
  std::vector<unsigned long> windows;
  const std::regex clientMessage(R"(ClientMessage event, .* window (0x[0-9a-f]+),)");
  std::smatch match;
  std::string pending;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, match, clientMessage)) {
      pending = match[1];
      continue;
    }
    if (!pending.empty() && line.find("(_NET_ACTIVE_WINDOW)") != std::string::npos)
      windows.push_back(std::stoul(pending, nullptr, 16));
    pending.clear();
  }
  return windows;
}

TEST(HandBackTest, SelectSessionAsksTheWindowManagerToActivateTheClientAgain) {
  SessionRig& rig = SessionRig::shared();
  rig.resetClients({"DISCORD"});
  const std::string log = rig.directory() + "/activation-requests.log";
  // xev ends with the program's run; the marker says its log is whole.
  shell("( (timeout 5 stdbuf -oL xev -root -event substructure; echo END) > " + log + " 2>&1 < /dev/null &)");
  // xev listens once it sees a request of the same kind: one to stay on the
  // current desktop, which changes nothing.
  ASSERT_TRUE(eventually([&] {
    shell("xdotool set_desktop 0");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("(_NET_CURRENT_DESKTOP)") != std::string::npos;
  })) << "xev saw no request on the root window";
  const auto refreshed = rig.runProgram("--select-session chewing");
  EXPECT_EQ(refreshed.status, 0) << refreshed.output;
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("END") != std::string::npos;
  }, 8));

  const unsigned long discord = std::stoul(rig.window("DISCORD"));
  const auto requests = activationRequests(log);
  std::string seen;
  for (auto window : requests) seen += std::to_string(window) + " ";
  // The sync window's activation, then the client's.
  ASSERT_GE(requests.size(), 2u) << seen;
  EXPECT_NE(requests.front(), discord) << "the first request is not the sync window's: " << seen;
  EXPECT_EQ(std::count(requests.begin() + 1, requests.end(), discord), 1) << "client " << discord << "; requests " << seen;
  EXPECT_EQ(rig.activeWindow(), rig.window("DISCORD"));
}

}  // namespace
}  // namespace velquin::session_testing
