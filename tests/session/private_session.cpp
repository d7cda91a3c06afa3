/*
 * Starts the display, the bus, the window manager and the input method in that order, polling for
 * a sign of life from each before going on, because the later programs connect to the earlier
 * ones. Halfway through, the test process's own environment is switched, and later children
 * inherit it through fork. Long-lived children are recorded as they are spawned, while short tools
 * run to their end under a time limit. A failed step stops the startup and leaves its reason in
 * `failure_`; the destructor then takes down whatever had been started.
 */
#include "tests/session/private_session.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace velquin::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Reads one line from `fd` within `seconds`; empty on timeout or end.
std::string readLine(int fd, double seconds) {
  std::string line;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  // Without O_NONBLOCK a silent writer would hold the read past the deadline.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (Clock::now() < deadline) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line += c;
    } else if (n == 0) {
      // End of input returns what has arrived so far, which is empty when the writer died without
      // printing.
      return line;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // On timeout a half-read line is dropped, so a cut-off number is never taken for a whole one.
  return {};
}

// The condition is checked once more after the deadline, so even zero seconds gives one try.
bool waitFor(const std::function<bool()>& condition, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

constexpr const char* kFcitxProfile = R"([Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[Groups/0/Items/2]
Name=chewing
Layout=

[GroupOrder]
0=Default
)";

}  // namespace

// The result is -1 when fork fails, the time runs out or a signal ends the tool, and 127 when the
// tool cannot be executed. Only stdout is discarded; error messages still reach the test's output.
int runTool(const std::vector<std::string>& args, double timeoutSeconds) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  // waitpid returns 0 while the child runs and its pid once it has ended, so the poll that sees
  // the end also reaps it.
  const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutSeconds);
  if (!ended) {
    kill(pid, SIGKILL);
    // SIGKILL cannot be ignored, so this blocking wait ends and leaves no zombie.
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A failed start still leaves a complete object, so the destructor runs and cleans up a partly
// started session.
PrivateSession::PrivateSession() {
  char pattern[] = "/tmp/velquin-session-XXXXXX";
  if (!mkdtemp(pattern)) {
    failure_ = "cannot make a runtime folder";
    return;
  }
  runtimeDir_ = pattern;
  std::filesystem::permissions(runtimeDir_, std::filesystem::perms::owner_all);
  if (!start()) {
    if (failure_.empty()) failure_ = "the session did not start";
  }
}

// Returns without knowing whether the program could be executed: a failed exec is just a child
// ending with 127, so `start` has to check readiness itself.
pid_t PrivateSession::spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                            int keepFd) {
  pid_t pid = fork();
  if (pid == 0) {
    // A process group of its own lets the destructor signal the program together with the helpers
    // it starts.
    setpgid(0, 0);
    // putenv keeps the pointer, which is enough here because the strings live until exec replaces
    // the process.
    for (const auto& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    int log = open((runtimeDir_ / (std::filesystem::path(args[0]).filename().string() + ".log")).c_str(),
                   O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    // Inherited descriptors are closed so a long-lived child does not hold the test's pipes open;
    // `keepFd` spares the one Xvfb reports through.
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keepFd) close(fd);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) started_.push_back(pid);
  return pid;
}

bool PrivateSession::start() {
  // Xvfb picks a free display and writes its number to the pipe.
  int displayPipe[2];
  if (pipe(displayPipe) != 0) return false;
  spawn({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
        {}, displayPipe[1]);
  // With the parent's write end closed, an Xvfb that dies gives end of input at once instead of a
  // 15 second wait.
  close(displayPipe[1]);
  const std::string number = readLine(displayPipe[0], 15);
  close(displayPipe[0]);
  if (number.empty()) {
    failure_ = "Xvfb did not start";
    return false;
  }
  display_ = ":" + number;

  const std::string socket = (runtimeDir_ / "bus").string();
  busAddress_ = "unix:path=" + socket;
  // --nofork keeps the daemon under the recorded pid; a forked one would escape the destructor.
  spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress_}, {});
  if (!waitFor([&] { return std::filesystem::exists(socket); }, 10)) {
    failure_ = "dbus-daemon did not start";
    return false;
  }

  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", busAddress_}, {"XDG_RUNTIME_DIR", runtimeDir_.string()}}) {
    const char* before = getenv(name.c_str());
    // The "\x01" marks a variable that was unset, which an empty string could not tell from one
    // set to nothing.
    savedEnvironment_.emplace_back(name, before ? before : std::string("\x01"));
    setenv(name.c_str(), value.c_str(), 1);
  }

  spawn({"openbox", "--sm-disable"}, {"HOME=" + runtimeDir_.string(), "XDG_CONFIG_HOME=" + (runtimeDir_ / "wm").string()});
  if (!waitFor([] { return runTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 2) == 0 &&
                              runTool({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"}, 2) == 0; },
               10)) {
    failure_ = "openbox did not start";
    return false;
  }

  const auto fcitxConfig = runtimeDir_ / "fcitx-config";
  // The profile has to be in place before fcitx5 starts and loads its input methods.
  writeText(fcitxConfig / "fcitx5" / "profile", kFcitxProfile);
  spawn({"fcitx5", "--disable=cloudpinyin,clipboard,notificationitem,notifications,wayland,waylandim,kimpanel"},
        {"HOME=" + runtimeDir_.string(), "XDG_CONFIG_HOME=" + fcitxConfig.string(),
         "XDG_DATA_HOME=" + (runtimeDir_ / "fcitx-data").string()});
  // NameHasOwner only asks the bus, so the check cannot itself start fcitx5 on demand.
  if (!waitFor([] {
        return runTool({"sh", "-c",
                        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                        "org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 | grep -q true"},
                       2) == 0;
      }, 15)) {
    failure_ = "fcitx5 did not start";
    return false;
  }
  return true;
}

bool PrivateSession::screenshot(const std::filesystem::path& file) const {
  std::filesystem::create_directories(file.parent_path());
  return runTool({"import", "-display", display_, "-window", "root", file.string()}, 20) == 0;
}

// Reverse order stops the clients before the bus and the X server they are connected to.
PrivateSession::~PrivateSession() {
  for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
    // The negative pid addresses the whole process group made in `spawn`.
    kill(-*it, SIGTERM);
    int status = 0;
    if (!waitFor([&] { return waitpid(*it, &status, WNOHANG) == *it; }, 3)) {
      kill(-*it, SIGKILL);
      waitpid(*it, &status, 0);
    }
  }
  for (const auto& [name, value] : savedEnvironment_) {
    if (value == "\x01") unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
  }
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ignored;
  if (!runtimeDir_.empty()) std::filesystem::remove_all(runtimeDir_, ignored);
}

}  // namespace velquin::testing
