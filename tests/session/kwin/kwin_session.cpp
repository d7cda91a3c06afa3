#include "tests/session/kwin/kwin_session.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/session/ordinary_user_rig.h"
#include "tests/session/session_rig.h"
#include "tests/support/restricted_child.h"

namespace velquin::session_testing {

namespace {
const std::string kKWinRig = std::string(VELQUIN_SOURCE_DIR) + "/tests/session/kwin/kwin_rig";
}  // namespace

KWinSession& KWinSession::shared() {
  static KWinSession* session = [] {
    auto* started = new KWinSession();
    if (started->missing_.empty()) std::atexit([] { KWinSession::shared().stop(); });
    return started;
  }();
  return *session;
}

KWinSession::~KWinSession() { stop(); }

void KWinSession::stop() {
  if (dir_.empty()) return;
  for (pid_t window : std::vector<pid_t>(windows_)) close(window);
  shell(kKWinRig + " stop " + dir_ + " && rm -rf " + std::filesystem::path(dir_).parent_path().string());
  dir_.clear();
}

KWinSession::KWinSession() {
  if (shell("command -v kwin_wayland zenity dbus-daemon").status != 0) {
    missing_ = "kwin_wayland or zenity is not installed (scripts/install-deps installs kwin-wayland)";
    return;
  }
  auto rig = startRigAsOrdinaryUser(kKWinRig, "kwin");
  dir_ = rig.dir;
  env_ = rig.env;
  for (const auto& [key, value] : env_) setenv(key.c_str(), value.c_str(), 1);
  unsetenv("DISPLAY");
  // This program writes its KWin scripts here, and KWin, the rig's user, must
  // read them even when the test runs as root.
  const auto scripts = std::filesystem::path(env_.at("XDG_RUNTIME_DIR")) / "velquin";
  std::filesystem::create_directories(scripts);
  testing::giveToOrdinaryUser(scripts);
}

// KWin is the last process the rig started.
bool KWinSession::stopKWin() {
  std::ifstream pids(dir_ + "/pids");
  pid_t kwin = 0;
  for (std::string line; std::getline(pids, line);) kwin = std::atoi(line.c_str());
  if (kwin <= 0 || kill(kwin, SIGTERM) != 0) return false;
  return eventually([&] { return kill(kwin, 0) != 0; }, 10);
}

bool KWinSession::startKWin() {
  const std::string parent = std::filesystem::path(dir_).parent_path().string();
  pid_t child = fork();
  if (child == 0) {
    int out = open((parent + "/rig.log").c_str(), O_WRONLY | O_APPEND);
    if (out < 0 || !becomeOrdinaryUserIn(parent)) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
    close_range(3, ~0U, 0);
    const std::string script = parent + "/kwin_rig";
    execl("/bin/bash", "bash", script.c_str(), "kwin", dir_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

pid_t KWinSession::openWindow(const std::string& appId) {
  const std::string log = dir_ + "/" + appId + ".log";
  pid_t child = fork();
  if (child == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out < 0 || !becomeOrdinaryUserIn(dir_)) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
    close_range(3, ~0U, 0);
    const std::string cls = "--class=" + appId, instance = "--name=" + appId;
    execlp("zenity", "zenity", "--entry", cls.c_str(), instance.c_str(), "--title", appId.c_str(), "--text", appId.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  windows_.push_back(child);
  return child;
}

void KWinSession::close(pid_t window) {
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) return;
  kill(window, SIGTERM);
  waitpid(window, nullptr, 0);
  std::erase(windows_, window);
}

}  // namespace velquin::session_testing
