// Start-up of velquin-session (also started as velquin-x11), the image that serves the command-line modes that
// show no window: it holds no Qt and no X, so those modes start as fast as
// the D-Bus call they make and need no display. Every other start (the
// menu-bar application, its launch-time options) becomes the application
// image, velquin-session-application, with the same arguments and process:
// exec'd before anything else, the sandbox included, which that image
// installs itself.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bootstrap.h"
#include "platform/foundation/process_info.h"
#include "platform/sandbox/sandbox.h"
#include "platform/session/tis/fcitx_controller.h"

namespace platform {

namespace {

constexpr const char* kApplicationImage = "velquin-session-application";

bool selectsBaseline(const std::vector<std::string>& arguments) {
  auto baseline = std::find(arguments.begin(), arguments.end(), "--select-baseline");
  return baseline != arguments.end() && baseline + 1 != arguments.end();
}

// The entry point's first four steps, in its order.
bool showsNoWindow(const std::vector<std::string>& arguments) {
  auto has = [&](const char* option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
  };
  if (selectsBaseline(arguments)) return true;
  return has("--privacy-test") || has("--list-sources") || has("--self-test");
}

// Beside this image in the build tree; installed, in libexec/velquin.
std::vector<std::filesystem::path> applicationImages() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const auto dir = self.parent_path();
  return {dir / kApplicationImage, dir.parent_path() / "libexec" / "velquin" / kApplicationImage};
}

}  // namespace

Result<void> bootstrap(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  if (!showsNoWindow(arguments)) {
    int failure = ENOENT;
    for (const auto& image : applicationImages()) {
      execv(image.c_str(), argv);
      failure = errno;
      if (failure != ENOENT) break;
    }
    return std::unexpected(Error{"Velquin", 3,
                                 std::string("Cannot start the application image ") + kApplicationImage + ": " +
                                     std::strerror(failure)});
  }
  if (auto sandboxed = installNetworkSandbox(); !sandboxed) return sandboxed;
  // The selection prints no name: it needs fcitx5's group, not its catalogue.
  if (selectsBaseline(arguments)) session::fcitx::Controller::shared().leaveNamesUnread();
  ProcessInfo::processInfo().setArguments(std::move(arguments));
  return {};
}

}  // namespace platform
