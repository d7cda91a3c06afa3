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

#include "tests/session/session_rig.h"
#include "tests/support/restricted_child.h"

namespace velquin::session_testing {

namespace {

const std::string kSwayRig = std::string(VELQUIN_SOURCE_DIR) + "/tests/session/wayland/sway_rig";

// The view with the keyboard focus in sway's tree.
const nlohmann::json* focusedView(const nlohmann::json& node) {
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
  if (dir_.empty()) return;
  shell(kSwayRig + " stop " + dir_ + " && rm -rf " + std::filesystem::path(dir_).parent_path().string());
  dir_.clear();
}

std::string SwaySession::waylandSocket() const {
  return env_.at("XDG_RUNTIME_DIR") + "/" + env_.at("WAYLAND_DISPLAY");
}

SwaySession::SwaySession(bool takeEnvironment) {
  if (shell("command -v sway foot zenity swaymsg").status != 0) {
    missing_ = "sway, foot or zenity is not installed (scripts/install-deps installs them)";
    return;
  }
  char pattern[] = "/tmp/velquin-sway-XXXXXX";
  const std::string parent = mkdtemp(pattern);
  dir_ = parent + "/session";
  // The rig and everything it starts run as the ordinary user, who must own
  // the folder and be able to read the script.
  std::filesystem::copy_file(kSwayRig, parent + "/sway_rig");
  testing::giveToOrdinaryUser(parent);
  const std::string log = parent + "/rig.log";
  pid_t child = fork();
  if (child == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || !testing::becomeOrdinaryUser()) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
    close_range(3, ~0U, 0);
    const std::string script = parent + "/sway_rig";
    execl("/bin/bash", "bash", script.c_str(), "start", dir_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the sway session did not start:\n%s\n", shell("cat " + log + " " + dir_ + "/*.log").output.c_str());
    std::abort();
  }
  std::ifstream env(dir_ + "/env");
  for (std::string line; std::getline(env, line);) {
    auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    env_[line.substr(0, equals)] = line.substr(equals + 1);
    if (!takeEnvironment || line.starts_with("PID_") || line.starts_with("APP_ID_")) continue;
    setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
  }
  if (takeEnvironment) unsetenv("DISPLAY");
}

int SwaySession::pidOf(const std::string& role) const { return std::stoi(env_.at("PID_" + role)); }

int SwaySession::swaymsg(const std::string& command) { return shell("swaymsg -q -- '" + command + "'").status; }

std::string SwaySession::focusedAppId() {
  auto tree = shell("swaymsg -r -t get_tree");
  if (tree.status != 0) return "";
  auto parsed = nlohmann::json::parse(tree.output, nullptr, false);
  if (parsed.is_discarded()) return "";
  auto* view = focusedView(parsed);
  return view && (*view)["app_id"].is_string() ? (*view)["app_id"].get<std::string>() : "";
}

bool SwaySession::focus(const std::string& appId) {
  return swaymsg("[app_id=\"" + appId + "\"] focus") == 0 &&
         eventually([&] { return focusedAppId() == appId; });
}

}  // namespace velquin::session_testing
