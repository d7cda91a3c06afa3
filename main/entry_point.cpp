#include "main/entry_point.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "inputsource/input_sources.h"
#include "main/arguments.h"
#include "main/self_checks.h"
#include "platform/bootstrap.h"

namespace velquin {

namespace {

constexpr int kServiceUnavailable = 69;  // EX_UNAVAILABLE

int listSources() {
  const auto sources = InputSources::enabledSources();
  if (sources.empty()) {
    // Nothing listed because the service did not answer is a failure, not an
    // empty list.
    if (auto unavailable = platform::TISServiceUnavailable()) {
      std::cerr << "velquin: " << unavailable->localizedDescription << '\n';
      return kServiceUnavailable;
    }
  }
  for (const auto& source : sources) {
    std::cout << source.id << '\t' << source.name << '\n';
  }
  std::cout.flush();
  return 0;
}

// A mode's status once its output has reached standard output: a write that
// failed (a full device, a closed pipe) is a failure with a line on standard
// error, never a success.
int withOutputWritten(int status) {
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
  if (!failed) return status;
  const int error = errno;
  std::cerr << "velquin: cannot write to standard output: " << (error ? std::strerror(error) : "write error") << '\n';
  return status != 0 ? status : 1;
}

int selectBaseline(const std::string& id) {
  auto selected = InputSources::select(id);
  if (!selected) {
    std::cerr << selected.error().localizedDescription << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int entryPoint(int argc, char** argv) {
  if (auto started = platform::bootstrap(argc, argv); !started) {
    std::cerr << "velquin: " << started.error().localizedDescription << '\n';
    return 78;  // EX_CONFIG: the desktop description or the sandbox could not be set up
  }
  return dispatchCommandLine();
}

int dispatchCommandLine() {
  if (auto id = argumentAfter("--select-baseline")) return selectBaseline(std::string(*id));
  if (hasArgument("--privacy-test")) return withOutputWritten(runPrivacyTest());
  if (hasArgument("--list-sources")) return withOutputWritten(listSources());
  if (hasArgument("--self-test")) return withOutputWritten(runSelfTest());
  return runApplication();
}

}  // namespace velquin
