#include "platform/bootstrap.h"

#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/foundation/process_info.h"
#include "platform/sandbox/sandbox.h"

namespace platform {

Result<void> bootstrap(int argc, char** argv) {
  // The sandbox comes first so nothing the program does runs without it.
  if (auto sandboxed = installNetworkSandbox(); !sandboxed) return sandboxed;
  std::vector<std::string> arguments(argv, argv + argc);
  ProcessInfo::processInfo().setArguments(std::move(arguments));
  return Desktop::loadFromEnvironment();
}

}  // namespace platform
