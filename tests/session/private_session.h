// A private desktop session for the tests of the real-session edition: Xvfb
// on a free display, its own session bus, openbox and fcitx5 with a generated
// profile (a US layout, pinyin, chewing), all in a private runtime folder.
// The test process's DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR
// point at it while it lives, so the programs a test starts join it and never
// the session of the person running the tests. Everything started is stopped.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velquin::testing {

class PrivateSession {
 public:
  PrivateSession();
  ~PrivateSession();
  PrivateSession(const PrivateSession&) = delete;
  PrivateSession& operator=(const PrivateSession&) = delete;

  // Empty when the session could not be started; `failure()` says why.
  bool ready() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  const std::string& display() const { return display_; }
  const std::string& busAddress() const { return busAddress_; }
  const std::filesystem::path& runtimeDir() const { return runtimeDir_; }

  // Takes a screenshot of the whole screen into `file` (PNG); false on failure.
  bool screenshot(const std::filesystem::path& file) const;

 private:
  pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment, int keepFd = -1);
  bool start();

  std::filesystem::path runtimeDir_;
  std::string display_;
  std::string busAddress_;
  std::string failure_;
  std::vector<pid_t> started_;
  std::vector<std::pair<std::string, std::string>> savedEnvironment_;
};

// Runs `args` (a tool such as xdotool) to its end; its exit status, or -1.
int runTool(const std::vector<std::string>& args, double timeoutSeconds = 10);

}  // namespace velquin::testing
