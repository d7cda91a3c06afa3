/*
 * Points the home variables of the test process at a new temporary directory, and runs the built
 * program as a child process in such a directory. runProgram forks; the child puts its output on
 * two pipes, runs the optional hook and goes on to execProgram, while the parent collects both
 * streams against a deadline and then reaps it. The environment belongs to the whole process, so a
 * TemporaryHome affects all code that reads these variables during its lifetime.
 */
#include "tests/support/home.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/foundation/user_defaults.h"

namespace velquin::testing {

namespace {
const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"};
}

TemporaryHome::TemporaryHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velquin-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    // An unset variable is saved as nullopt, apart from one set to an empty string, so that the
    // destructor can unset the first and restore the second.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  setenv("HOME", path_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
  setenv("XDG_STATE_HOME", stateHome().c_str(), 1);
  setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
  platform::UserDefaults::resetForTesting();
}

TemporaryHome::~TemporaryHome() {
  platform::UserDefaults::resetForTesting();
  for (const auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  // A test may have taken the owner's bits from the directory, and remove_all could then not list
  // it. The error_code overloads keep a failure from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

namespace {
std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}
}  // namespace

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::filesystem::path programPath() { return VELQUIN_BINARY; }

void execProgram(const std::vector<std::string>& args, const TemporaryHome& home, int programFd) {
  // Set again although the constructor did so, because `home` need not be the TemporaryHome the
  // variables now point at.
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.configHome().c_str(), 1);
  setenv("XDG_STATE_HOME", home.stateHome().c_str(), 1);
  setenv("XDG_DATA_HOME", home.dataHome().c_str(), 1);
  std::string program = VELQUIN_BINARY;
  // execv takes char*, not const char*. argv points into these copies, so the vector must not
  // change once the pointers are taken.
  std::vector<std::string> copies = args;
  std::vector<char*> argv{program.data()};
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (programFd >= 0) fexecve(programFd, argv.data(), environ);
  else execv(program.c_str(), argv.data());
  _exit(127);
}

ProcessResult runProgram(const std::vector<std::string>& args, const TemporaryHome& home, double timeoutSeconds,
                         const std::function<bool()>& beforeExec) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]); close(errPipe[0]); close(outPipe[1]); close(errPipe[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // Opened before privileges are dropped: an ordinary user may not be able
    // to reach the build folder (a clone inside a private directory).
    const int programFd = beforeExec ? ::open(VELQUIN_BINARY, O_RDONLY | O_CLOEXEC) : -1;
    if (beforeExec && !beforeExec()) _exit(126);
    execProgram(args, home, programFd);
  }
  // If the parent kept a write end open, the pipes would never report their end and the loop below
  // would run to the deadline.
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  // Read both pipes until the child closes them or the time limit passes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  bool open[2] = {true, true};
  while (open[0] || open[1]) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is cut to whole milliseconds: with 0.4 ms to go the count is 0 and the child
    // is killed.
    if (left.count() <= 0) { kill(child, SIGKILL); break; }
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (open[i] && (fds[i].revents & (POLLIN | POLLHUP))) {
        char buffer[4096];
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        // End of stream or an error retires the pipe. poll skips a negative descriptor; the closed
        // pipe would otherwise report POLLHUP over and over.
        if (n <= 0) { open[i] = false; fds[i].fd = -1; }
        else (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  result.out += drain(outPipe[0]);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed at the deadline keeps exitStatus -1 and has signal 9.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace velquin::testing
