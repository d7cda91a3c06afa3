/*
 * Drives a real desktop session from a test by running command-line tools and polling for their
 * effects. Nearly everything goes through shell(), and because windows, focus and buses change
 * asynchronously, results are awaited with eventually() instead of being assumed. One rig is
 * shared by the whole test process: its first use runs the start script and exports the session's
 * variables, which later child processes inherit, and an exit handler runs the stop script.
 * Clients are then brought to the front by role, and their state is read back from fcitx5, xdotool
 * and the program's own inspector on D-Bus.
 */
#include "tests/session/session_rig.h"

#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <fstream>
#include <sstream>

#include "platform/foundation/user_defaults.h"

namespace velquin::session_testing {

namespace {

const std::string kRig = std::string(VELQUIN_SOURCE_DIR) + "/tests/session/rig";
// fcitx5's controller through dbus-send; `--print-reply=literal` prints a
// string reply as it is, indented.
std::string fcitx(const std::string& method, const std::string& argument = "") {
  std::string command =
      "dbus-send --session --print-reply=literal --dest=org.fcitx.Fcitx5 /controller org.fcitx.Fcitx.Controller1." +
      method;
  // The argument enters the shell command unquoted, so it has to be a single plain word such as
  // keyboard-us.
  if (!argument.empty()) command += " string:" + argument;
  return shell(command).output;
}


// Strips spaces and newlines only. For "   pinyin\n", first is 3 and last is 8, so six characters
// from position 3 remain: "pinyin".
std::string trimmed(std::string text) {
  auto first = text.find_first_not_of(" \n");
  if (first == std::string::npos) return "";
  auto last = text.find_last_not_of(" \n");
  return text.substr(first, last - first + 1);
}


}  // namespace

// Reads until every holder of the pipe's write end has closed it. A command that leaves something
// running in the background must therefore redirect that process's output, or this call blocks for
// as long as it lives.
CommandResult shell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.output.append(buffer.data(), n);
  int status = pclose(pipe);
  // An exit by signal has no exit code and is reported as -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

PrivateBus::PrivateBus(const std::string& directory, const std::string& name) {
  const std::string config = directory + "/" + name + ".conf";
  address_ = "unix:path=" + directory + "/run/" + name;
  // The stream is a temporary, closed at the end of this statement, so the configuration is
  // completely written before dbus-daemon reads it.
  std::ofstream(config) << "<busconfig><type>" << name << "</type><listen>" << address_ << "</listen>"
                        << "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                        << "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                        << "<allow own=\"*\"/></policy></busconfig>\n";
  auto started = shell("dbus-daemon --config-file=" + config + " --fork --print-pid");
  pid_ = started.status == 0 ? std::atoi(started.output.c_str()) : -1;
  if (pid_ <= 0) std::fprintf(stderr, "the private bus %s did not start:\n%s\n", name.c_str(), started.output.c_str());
}

// The condition gets one last look after the deadline, so it runs at least once even with zero
// seconds, and a success during the final sleep still counts.
bool eventually(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// The opposite of eventually(): the first failed look ends it. It looks again without sleeping, to
// leave little room for a brief lapse to go unseen between two looks.
bool holdsUntil(const std::function<bool()>& condition, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline)
    if (!condition()) return false;
  return condition();
}

Process::Process(const std::string& command) {
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    // With exec the command replaces the shell, so pid_ is the command itself and the destructor's
    // SIGTERM reaches it directly.
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers inherited from the test process, one of which would stop the
    // shared rig.
    _exit(127);
  }
}

Process::~Process() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitForExit(2);
}

// Polls without blocking, then kills and reaps a process that outlives the limit. Clearing pid_
// keeps the destructor from signalling a number the system may have given to another process. Both
// a timeout and a death by signal return -1.
int Process::waitForExit(double seconds) {
  int status = 0;
  const bool ended = eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Process::running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

PrivateBus::~PrivateBus() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

ActiveWindowSpy::ActiveWindowSpy(const std::string& log) : log_(log) {
  // setsid: a process group of its own, stopped as a whole.
  auto spawned = shell("setsid sh -c 'stdbuf -oL xprop -root -spy _NET_ACTIVE_WINDOW | while read -r line; do"
                       " id=${line##*# }; echo \"$id $(date +%s.%N) $(xprop -id \"$id\" _NET_WM_NAME 2>/dev/null)\"; done'"
                       " > " + log + " 2>/dev/null < /dev/null & echo $!");
  pid_ = spawned.status == 0 ? std::atoi(spawned.output.c_str()) : -1;
  // xprop prints the current value before any change, so the first entry shows that the spy is
  // watching.
  started_ = pid_ > 0 && eventually([&] { return !entries().empty(); });
  if (!started_) std::fprintf(stderr, "rig: the active-window spy did not start\n");
}

ActiveWindowSpy::~ActiveWindowSpy() {
  if (pid_ > 0) kill(-pid_, SIGTERM);
}

std::vector<ActiveWindowSpy::Entry> ActiveWindowSpy::entries() const {
  std::vector<Entry> found;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    Entry entry;
    char* rest = nullptr;
    // A line such as 0x1e00007 12.5 _NET_WM_NAME(UTF8_STRING) = "Files" gives window 0x1e00007,
    // time 12.5 and title Files. Base 16 accepts the 0x prefix, and rest is left where the time
    // begins. Without a quoted name the title is not set.
    entry.window = std::strtoul(line.c_str(), &rest, 16);
    entry.time = std::strtod(rest, nullptr);
    if (auto quote = line.find('"'); quote != std::string::npos && line.back() == '"')
      entry.title = line.substr(quote + 1, line.size() - quote - 2);
    found.push_back(entry);
  }
  return found;
}

SessionRig& SessionRig::shared() {
  // The rig is never deleted, so the exit handler can still ask it for its directory.
  static SessionRig* rig = [] {
    auto* started = new SessionRig();
    std::atexit([] { shell(kRig + " stop " + SessionRig::shared().directory()); });
    return started;
  }();
  return *rig;
}

SessionRig::SessionRig() {
  char pattern[] = "/tmp/velquin-session-XXXXXX";
  dir_ = mkdtemp(pattern);
  auto started = shell(kRig + " start " + dir_);
  if (started.status != 0) {
    std::fprintf(stderr, "the session rig did not start:\n%s\n", started.output.c_str());
    std::abort();
  }
  std::ifstream env(dir_ + "/env");
  for (std::string line; std::getline(env, line);) {
    auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    env_[line.substr(0, equals)] = line.substr(equals + 1);
    // Window and process numbers stay in the map for window() and pid(); the other variables are
    // exported so that the tools started later find this session.
    if (!line.starts_with("WINDOW_") && !line.starts_with("PID_"))
      setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
  }
}

std::string SessionRig::window(const std::string& role) const { return env_.at("WINDOW_" + role); }

pid_t SessionRig::pid(const std::string& role) const { return std::stoi(env_.at("PID_" + role)); }

// For example, WECHAT becomes vqwechat, the name resetClients() expects fcitx5 to report.
std::string SessionRig::programOf(const std::string& role) {
  if (role == "TERMINAL") return "xterm";
  std::string name = "vq" + role;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

void SessionRig::bringToFront(const std::string& role) const {
  shell("xdotool windowactivate --sync " + window(role));
}

std::string SessionRig::activeWindow() const {
  auto active = shell("xdotool getactivewindow");
  while (!active.output.empty() && active.output.back() == '\n') active.output.pop_back();
  return active.output;
}

SessionRig::Focus SessionRig::focusedInputContext() const {
  Focus focus;
  // DebugInfo lists every input context with its program and focus flag.
  std::string info = fcitx("DebugInfo");
  // Each context is judged by its own line. In "program:vqwechat frontend:" the name starts 8
  // characters after at, past "program:", and ends where " frontend:" begins. With no focused
  // context the program stays empty.
  for (std::string::size_type at = 0; (at = info.find("program:", at)) != std::string::npos; ++at) {
    auto end = info.find(" frontend:", at);
    auto line = info.find('\n', at);
    if (info.substr(at, line - at).find("focus:1") == std::string::npos) continue;
    focus.program = info.substr(at + 8, end - at - 8);
    break;
  }
  // This is a second call, so focus may move between reading the program and the method; callers
  // poll until both agree.
  focus.method = trimmed(fcitx("CurrentInputMethod"));
  return focus;
}

bool SessionRig::resetClients(const std::vector<std::string>& roles) const {
  for (const auto& role : roles) {
    // A real change of focus: a client whose input context was made after
    // its window got the focus (the rig's last client, on a loaded machine)
    // tells fcitx5 only of the next focus it gets.
    if (activeWindow() == window(role)) frontWithoutApplication();
    bringToFront(role);
    // The window manager's activation comes first; the client's focus-in
    // reaches fcitx5 after it, and a selection before it lands in the
    // context that had the focus before.
    if (!eventually([&] { return focusedInputContext().program == programOf(role); })) {
      std::fprintf(stderr, "rig: fcitx5 never gave %s's input context the focus; window %s active; fcitx5's contexts:\n%s\n",
                   role.c_str(), activeWindow().c_str(), fcitx("DebugInfo").c_str());
      return false;
    }
    // The selection applies to the context that has the focus, hence the wait above; reading the
    // method back confirms it took effect.
    fcitx("SetCurrentIM", "keyboard-us");
    if (!eventually([&] { return focusedInputContext().method == "keyboard-us"; })) {
      std::fprintf(stderr, "rig: %s does not type with keyboard-us after selecting it\n", role.c_str());
      return false;
    }
  }
  return true;
}

void SessionRig::frontWithoutApplication() const {
  shell("xdotool windowactivate --sync " + window("PLAIN"));
}

int SessionRig::startProgram(const std::string& environment, const std::string& bus) const {
  frontWithoutApplication();
  const std::string log = dir_ + "/program.log";
  // env replaces itself with the program, so the printed number is the program's own and can be
  // signalled.
  auto started = shell("(env " + environment + " " + VELQUIN_X11_BINARY + " > " + log + " 2>&1 & echo $!)");
  const int pid = std::atoi(started.output.c_str());
  if (pid <= 0 || !waitForSettingsWindow(bus)) {
    std::fprintf(stderr, "rig: the program showed no settings window; its output:\n%s\n",
                 shell("cat " + log).output.c_str());
    if (pid > 0) kill(pid, SIGTERM);
    return -1;
  }
  return pid;
}

// An empty string also stands for a failed call, so pollers can simply ask again while the program
// is not yet on the bus.
std::string SessionRig::inspect(const std::string& method, const std::string& bus) {
  auto reply = shell("dbus-send " + (bus.empty() ? std::string("--session") : "--bus=" + bus) +
                     " --print-reply=literal --reply-timeout=3000 --dest=org.velquin.Velquin /org/velquin/Inspector"
                     " org.velquin.Inspector." + method);
  return reply.status == 0 ? reply.output : std::string();
}

std::string SessionRig::statusLine(const std::string& bus) {
  std::istringstream dump(inspect("Dump", bus));
  for (std::string line; std::getline(dump, line);)
    if (line.find("NSTextField wrappingLabel") != std::string::npos) return line;
  return {};
}

bool SessionRig::waitForSettingsWindow(const std::string& bus, double seconds) {
  return eventually([&] { return inspect("Controls", bus).find("window\tVelquin 设置\t") != std::string::npos; },
                    seconds);
}

CommandResult SessionRig::runProgram(const std::string& args, double timeoutSeconds) const {
  std::ostringstream command;
  // timeout sends SIGTERM at the limit and SIGKILL two seconds later, so a hung program cannot
  // block the test; status 124 means the limit was reached.
  command << "timeout -k 2 " << timeoutSeconds << " " << VELQUIN_X11_BINARY << " " << args;
  return shell(command.str());
}

// The JSON is stored byte for byte without being parsed here, so true says only that setData
// succeeded.
bool SessionRig::storeConfiguration(const std::string& json) const {
  platform::UserDefaults::resetForTesting();
  auto defaults = platform::UserDefaults::standardUserDefaults();
  return defaults->setData(platform::Data(json.begin(), json.end()), "configuration.v1").has_value();
}

}  // namespace velquin::session_testing
