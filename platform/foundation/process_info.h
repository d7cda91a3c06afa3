// Stand-in for NSProcessInfo: arguments, process identifier, activities.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using pid_type = std::int32_t;

struct Activity {
  std::uint64_t options = 0;
  std::string reason;
  bool ended = false;
};
using ActivityToken = std::shared_ptr<Activity>;

class ProcessInfo {
 public:
  static ProcessInfo& processInfo();

  const std::vector<std::string>& arguments() const { return arguments_; }
  void setArguments(std::vector<std::string> args) { arguments_ = std::move(args); }

  // This program's process identifier on the desktop it runs on.
  pid_type processIdentifier() const;

  ActivityToken beginActivityWithOptions(std::uint64_t options, const std::string& reason);
  void endActivity(const ActivityToken& token);
  // Every activity begun so far, in order, for tests.
  const std::vector<ActivityToken>& activities() const { return activities_; }
  void resetForTesting() { activities_.clear(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<ActivityToken> activities_;
};

}  // namespace platform

namespace platform {

// exit(): ends the process with `status`. Tests replace the handler to record
// the status instead; callers must return right after calling it.
void exitProcess(int status);
void setExitHandlerForTesting(std::function<void(int)> handler);

}  // namespace platform
