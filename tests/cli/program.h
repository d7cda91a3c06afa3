// The built program as a process that keeps running until a test signals it,
// and the files a run of it reads and leaves behind in a temporary HOME.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/home.h"

namespace velquin::testing {

// The current source recorded in the simulated system's state file; empty when
// there is no such file or no source is marked current.
inline std::string stateFileCurrentSource(const TemporaryHome& home) {
  const auto path = home.stateHome() / "velquin/system.json";
  if (!std::filesystem::exists(path)) return "";
  auto state = nlohmann::json::parse(readFile(path), nullptr, false);
  if (state.is_discarded() || !state.contains("inputSources")) return "";
  for (const auto& source : state["inputSources"])
    if (source.value("current", false) && source["id"].is_string()) return source["id"].get<std::string>();
  return "";
}

// Files in `folder` whose names start with `prefix`.
inline std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder,
                                                            const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  if (!std::filesystem::exists(folder)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  return found;
}

// Started at construction with `args` and `home`'s directories; output goes to
// files in `home` so nothing blocks on a full pipe. Killed if still running
// when destroyed.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string>& args, const TemporaryHome& home)
      : out_(home.path() / "program.out"), err_(home.path() / "program.err") {
    const std::string program = programPath().string();
    if (!std::filesystem::exists(program)) throw std::runtime_error("no program at " + program);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      int in = open("/dev/null", O_RDONLY);
      int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execProgram(args, home);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Still running (not exited, not reaped).
  bool isRunning() {
    if (reaped_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) record(status);
    return !reaped_;
  }

  void signal(int number) {
    if (!reaped_) kill(pid_, number);
  }

  // Waits for the end (SIGKILL past `timeoutSeconds`) and collects the output.
  ProcessResult wait(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (isRunning() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (isRunning()) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      record(status);
    }
    result_.out = readFile(out_);
    result_.err = readFile(err_);
    return result_;
  }

 private:
  void record(int status) {
    reaped_ = true;
    if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  }

  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  ProcessResult result_;
};

}  // namespace velquin::testing
