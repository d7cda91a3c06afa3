// Test fixtures shared by every suite.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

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

// A fresh simulated desktop in virtual time and a temporary HOME for each test.
class FreshDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Installs another desktop (and resets everything else) in place of the default.
  platform::Desktop& installDesktop(const platform::DesktopDescription& description);
  platform::Desktop& desktop() { return platform::Desktop::shared(); }
  // Advances virtual time.
  void advance(double seconds);

  std::unique_ptr<TemporaryHome> home;
};

// Runs the built program with `args` and a temporary HOME; captures output.
struct ProcessResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;
  std::string out;
  std::string err;
};
ProcessResult runProgram(const std::vector<std::string>& args, const TemporaryHome& home,
                         double timeoutSeconds = 30);

}  // namespace velquin::testing
