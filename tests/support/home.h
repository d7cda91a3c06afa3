// A temporary HOME and running the built program in one, for tests.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velquin::testing {

// A temporary HOME with XDG_CONFIG_HOME, XDG_STATE_HOME and XDG_DATA_HOME
// inside it; removed (with everything in it) on destruction.
class TemporaryHome {
 public:
  TemporaryHome();
  ~TemporaryHome();
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path configHome() const { return path_ / ".config"; }
  std::filesystem::path stateHome() const { return path_ / ".local/state"; }
  std::filesystem::path dataHome() const { return path_ / ".local/share"; }

 private:
  std::filesystem::path path_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A file's bytes ("" when it cannot be read), and writing them, folders made.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The program this build made.
std::filesystem::path programPath();

// For a forked child: points HOME and the XDG folders at `home` and replaces
// the process with the built program run with `args` (status 127 if it cannot),
// from `programFd` when that is a descriptor opened on it.
[[noreturn]] void execProgram(const std::vector<std::string>& args, const TemporaryHome& home, int programFd = -1);

// Runs the built program with `args` and a temporary HOME; captures output.
// `beforeExec`, when given, runs in the child first (to drop privileges or set
// limits); if it returns false the child ends with status 126.
struct ProcessResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;
  std::string out;
  std::string err;
};
ProcessResult runProgram(const std::vector<std::string>& args, const TemporaryHome& home,
                         double timeoutSeconds = 30, const std::function<bool()>& beforeExec = {});

}  // namespace velquin::testing
