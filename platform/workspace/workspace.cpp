/*
 * Presents the simulated desktop's applications as workspace objects. A RunningApplication is a
 * snapshot of pid, bundle identifier and name; activation and the termination check go back to the
 * desktop with that pid, so they reflect its present state even when the snapshot is old. The
 * Workspace queries read the desktop anew on each call and keep no result.
 */
#include "platform/workspace/workspace.h"

#include "platform/desktop/desktop.h"

namespace platform {

RunningApplication RunningApplication::fromDescription(const ApplicationDescription& app) {
  return RunningApplication(app.pid, app.bundleID, app.localizedName);
}

bool RunningApplication::activateWithOptions(unsigned options) const {
  (void)options;  // the program passes 0; the desktop has one way to activate
  return Desktop::shared().requestActivation(pid_);
}

bool RunningApplication::isTerminated() const { return !Desktop::shared().isRunning(pid_); }

std::vector<RunningApplication> RunningApplication::runningApplicationsWithBundleIdentifier(
    const std::string& bundleID) {
  std::vector<RunningApplication> matching;
  for (const auto& app : Desktop::shared().runningApplications())
    if (app.bundleID == bundleID) matching.push_back(fromDescription(app));
  // Several processes can share one bundle identifier, so every match is returned; none gives an
  // empty vector.
  return matching;
}

Workspace& Workspace::sharedWorkspace() {
  static Workspace* workspace = new Workspace();  // never destroyed: observers may outlive statics
  return *workspace;
}

std::optional<RunningApplication> Workspace::frontmostApplication() const {
  const Desktop& desktop = Desktop::shared();
  if (!desktop.frontPID()) return std::nullopt;
  auto app = desktop.application(*desktop.frontPID());
  // A front pid whose application the desktop cannot find counts as no front application.
  if (!app) return std::nullopt;
  return RunningApplication::fromDescription(*app);
}

std::optional<pid_type> Workspace::frontmostProcessIdentifier() const {
  const Desktop& desktop = Desktop::shared();
  // The isRunning check keeps the pid of an ended process from being reported as frontmost.
  if (!desktop.frontPID() || !desktop.isRunning(*desktop.frontPID())) return std::nullopt;
  return desktop.frontPID();
}

std::vector<RunningApplication> Workspace::runningApplications() const {
  std::vector<RunningApplication> apps;
  for (const auto& app : Desktop::shared().runningApplications()) apps.push_back(RunningApplication::fromDescription(app));
  return apps;
}

std::optional<std::string> Workspace::frontApplicationUnavailable() const { return std::nullopt; }

}  // namespace platform
