/*
 * Starts a sway compositor through the sway_rig script, then drives and queries it with swaymsg.
 * The constructor keeps the directory and environment the rig reports and, for the shared session,
 * exports that environment into the test process. The static calls take no session: they run
 * swaymsg in the process's environment, so they reach the shared session, not one from another().
 */
#include "tests/session/wayland/sway_session.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/session/ordinary_user_rig.h"
#include "tests/session/session_rig.h"
#include "tests/support/restricted_child.h"

namespace velquin::session_testing {

namespace {

const std::string kSwayRig = std::string(VELQUIN_SOURCE_DIR) + "/tests/session/wayland/sway_rig";

// The view with the keyboard focus in sway's tree.
const nlohmann::json* focusedView(const nlohmann::json& node) {
  // Workspaces and containers can have the focus too, so a node also needs an app_id key to count.
  // The result points into the caller's JSON, which must outlive it.
  if (node.value("focused", false) && node.contains("app_id")) return &node;
  for (const char* children : {"nodes", "floating_nodes"})
    if (node.contains(children))
      for (const auto& child : node[children])
        if (auto* found = focusedView(child)) return found;
  return nullptr;
}

}  // namespace

SwaySession& SwaySession::shared() {
  static SwaySession* session = [] {
    auto* started = new SwaySession(/*takeEnvironment=*/true);
    // The shared session is never deleted, so its destructor does not run; this exit handler stops
    // it instead.
    if (started->missing_.empty()) std::atexit([] { SwaySession::shared().stop(); });
    return started;
  }();
  return *session;
}

std::unique_ptr<SwaySession> SwaySession::another() {
  return std::unique_ptr<SwaySession>(new SwaySession(/*takeEnvironment=*/false));
}

SwaySession::~SwaySession() { stop(); }

void SwaySession::stop() {
  // Empty when nothing was started or stop() already ran, so the destructor may follow an explicit
  // stop().
  if (dir_.empty()) return;
  shell(kSwayRig + " stop " + dir_ + " && rm -rf " + std::filesystem::path(dir_).parent_path().string());
  dir_.clear();
}

std::string SwaySession::waylandSocket() const {
  return env_.at("XDG_RUNTIME_DIR") + "/" + env_.at("WAYLAND_DISPLAY");
}

SwaySession::SwaySession(bool takeEnvironment) {
  if (shell("command -v sway swaymsg foot zenity wtype").status != 0) {
    missing_ = "sway, foot, zenity or wtype is not installed (scripts/install-deps installs them)";
    return;
  }
  auto rig = startRigAsOrdinaryUser(kSwayRig, "sway", {VELQUIN_GTK_TWO_WINDOW_CLIENT, VELQUIN_QT_LINE_EDIT_CLIENT});
  dir_ = rig.dir;
  env_ = rig.env;
  for (const auto& [key, value] : env_) {
    // The PID_ and APP_ID_ entries stay in env_ only, where pidOf() looks up the former.
    if (!takeEnvironment || key.starts_with("PID_") || key.starts_with("APP_ID_")) continue;
    setenv(key.c_str(), value.c_str(), 1);
  }
  // Done after the loop, so that a DISPLAY among the rig's variables goes as well as an inherited
  // one.
  if (takeEnvironment) unsetenv("DISPLAY");
}

int SwaySession::pidOf(const std::string& role) const { return std::stoi(env_.at("PID_" + role)); }

int SwaySession::swaymsg(const std::string& command) { return shell("swaymsg -q -- '" + command + "'").status; }

namespace {
// A text field of the view with the keyboard focus; empty when none has it.
std::string ofFocusedView(const char* field) {
  auto tree = shell("swaymsg -r -t get_tree");
  if (tree.status != 0) return "";
  // With exceptions off, unparsable output comes back as a discarded value and reads as no focus.
  auto parsed = nlohmann::json::parse(tree.output, nullptr, false);
  if (parsed.is_discarded()) return "";
  auto* view = focusedView(parsed);
  return view && view->contains(field) && (*view)[field].is_string() ? (*view)[field].get<std::string>() : "";
}
}  // namespace

std::string SwaySession::focusedAppId() { return ofFocusedView("app_id"); }

std::string SwaySession::focusedTitle() { return ofFocusedView("name"); }

bool SwaySession::focus(const std::string& appId) {
  return swaymsg("[app_id=\"" + appId + "\"] focus") == 0 &&
         eventually([&] { return focusedAppId() == appId; });
}

}  // namespace velquin::session_testing
