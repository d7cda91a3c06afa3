/*
 * Runs one compositor session for the whole process, along with the programs that tests start in
 * it. The constructor checks that the needed programs are installed, has startRigAsOrdinaryUser
 * start the rig, and copies the rig's variables into this process so that children forked later
 * inherit them. Rig commands, typing and windows then each fork, switch to the ordinary user and
 * exec. Paths are built from dir_ or its parent folder; an empty dir_ means there is no session to
 * stop.
 */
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
    // Never deleted, so the destructor does not run for this instance; the exit handler stops the
    // session instead.
    auto* started = new KWinSession();
    if (started->missing_.empty()) std::atexit([] { KWinSession::shared().stop(); });
    return started;
  }();
  return *session;
}

KWinSession::~KWinSession() { stop(); }

void KWinSession::stop() {
  if (dir_.empty()) return;
  // Iterates over a copy because close() erases from windows_.
  for (pid_t window : std::vector<pid_t>(windows_)) close(window);
  // For a dir_ of /tmp/velquin-kwin-XXXXXX/session this removes the whole velquin-kwin-XXXXXX
  // folder, but only if the rig's stop succeeds.
  shell(kKWinRig + " stop " + dir_ + " && rm -rf " + std::filesystem::path(dir_).parent_path().string());
  dir_.clear();
}

KWinSession::KWinSession() {
  if (shell("command -v kwin_wayland zenity foot fcitx5 dbus-daemon").status != 0) {
    missing_ = "kwin_wayland, zenity, foot or fcitx5 is not installed (scripts/install-deps installs them)";
    return;
  }
  auto rig = startRigAsOrdinaryUser(kKWinRig, "kwin", {VELQUIN_GTK_TWO_WINDOW_CLIENT, VELQUIN_QT_LINE_EDIT_CLIENT, VELQUIN_KWIN_TYPIST});
  dir_ = rig.dir;
  env_ = rig.env;
  for (const auto& [key, value] : env_) setenv(key.c_str(), value.c_str(), 1);
  // Comes after the loop so that a DISPLAY among the rig's variables is dropped too.
  unsetenv("DISPLAY");
  // This program writes its KWin scripts here, and KWin, the rig's user, must
  // read them even when the test runs as root.
  const auto scripts = std::filesystem::path(env_.at("XDG_RUNTIME_DIR")) / "velquin";
  std::filesystem::create_directories(scripts);
  testing::giveToOrdinaryUser(scripts);
}

bool KWinSession::stopKWin() {
  std::ifstream file(dir_ + "/kwin.pid");
  pid_t kwin = 0;
  file >> kwin;
  if (kwin <= 0 || kill(kwin, SIGTERM) != 0) return false;
  // KWin is not a child of this process, so waitpid cannot wait for it; signal 0 only probes
  // whether the pid still exists.
  return eventually([&] { return kill(kwin, 0) != 0; }, 10);
}

bool KWinSession::startKWin() { return runRig("kwin"); }

bool KWinSession::startClients() {
  if (!runRig("clients")) return false;
  // Read again for the entries pidOf() looks up, such as PID_NOTES. They go into env_ only, not
  // into the process environment.
  std::ifstream env(dir_ + "/env");
  for (std::string line; std::getline(env, line);) {
    auto equals = line.find('=');
    if (equals != std::string::npos) env_[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return true;
}

bool KWinSession::type(const std::string& text) {
  const std::string parent = std::filesystem::path(dir_).parent_path().string();
  pid_t child = fork();
  if (child == 0) {
    // As the rig's user, from the copy its entry names: KWin offers its fake
    // input by the client's executable.
    if (!becomeOrdinaryUserIn(parent)) _exit(126);
    const std::string typist = parent + "/kwin_typist";
    execl(typist.c_str(), typist.c_str(), text.c_str(), static_cast<char*>(nullptr));
    // _exit skips exit handlers; a plain exit would run the one shared() registers and stop the
    // session the parent is still using.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool KWinSession::runRig(const std::string& command) {
  const std::string parent = std::filesystem::path(dir_).parent_path().string();
  pid_t child = fork();
  if (child == 0) {
    // Opened before the switch of user, so the descriptor stays writable whoever owns the log.
    // There is no O_CREAT because starting the rig already made the file.
    int out = open((parent + "/rig.log").c_str(), O_WRONLY | O_APPEND);
    if (out < 0 || !becomeOrdinaryUserIn(parent)) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
    close_range(3, ~0U, 0);
    const std::string script = parent + "/kwin_rig";
    execl("/bin/bash", "bash", script.c_str(), command.c_str(), dir_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::fprintf(stderr, "kwin_rig %s failed:\n%s\n", command.c_str(),
               shell("cat " + parent + "/rig.log " + dir_ + "/*.log").output.c_str());
  return false;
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
  // A pid that was already closed is ignored, since after waitpid the system may give the number
  // to another process.
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) return;
  kill(window, SIGTERM);
  waitpid(window, nullptr, 0);
  std::erase(windows_, window);
}

}  // namespace velquin::session_testing
