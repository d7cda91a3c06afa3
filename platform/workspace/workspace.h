// Stand-in for NSWorkspace and NSRunningApplication, over the simulated desktop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/process_info.h"
#include "platform/workspace/notification_center.h"

namespace platform {

struct ApplicationDescription;

// NSRunningApplication: a running process as the workspace describes it.
// Compare by processIdentifier, never by object identity.
class RunningApplication {
 public:
  RunningApplication(pid_type pid, std::optional<std::string> bundleIdentifier,
                     std::optional<std::string> localizedName)
      : pid_(pid), bundleIdentifier_(std::move(bundleIdentifier)), localizedName_(std::move(localizedName)) {}

  pid_type processIdentifier() const { return pid_; }
  const std::optional<std::string>& bundleIdentifier() const { return bundleIdentifier_; }
  const std::optional<std::string>& localizedName() const { return localizedName_; }
  // activateWithOptions: brings it to the front; the activation notification
  // follows on the main queue shortly after. False when it is not running.
  bool activateWithOptions(unsigned options) const;
  // terminated: the process has ended.
  bool isTerminated() const;
  // runningApplicationsWithBundleIdentifier:
  static std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(const std::string& bundleID);
  // The simulated desktop's application as the workspace describes it.
  static RunningApplication fromDescription(const ApplicationDescription& app);

 private:
  pid_type pid_;
  std::optional<std::string> bundleIdentifier_;
  std::optional<std::string> localizedName_;
};

class Workspace {
 public:
  static Workspace& sharedWorkspace();
  std::optional<RunningApplication> frontmostApplication() const;
  // frontmostApplication's processIdentifier without building the
  // application: no copies, no allocation, for callers that poll.
  std::optional<pid_type> frontmostProcessIdentifier() const;
  std::vector<RunningApplication> runningApplications() const;
  // Why the front application cannot be followed (on the real session: no
  // window manager names the front window), for the status line; nothing
  // while it can. The system always knows it; so does the simulated desktop.
  std::optional<std::string> frontApplicationUnavailable() const;
  NotificationCenter& notificationCenter() { return center_; }

 private:
  NotificationCenter center_;
};

}  // namespace platform
