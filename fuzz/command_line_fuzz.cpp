// The command-line dispatch. The input is the argument list after the program
// path, arguments separated by NUL bytes. Each input runs as a fresh process
// would: every service reset, virtual time, an empty temporary HOME, the
// desktop loaded from it, the network sandbox in force and the write guard
// armed. Nothing may crash, write outside that HOME or reach the network.
//
// Without a one-shot option dispatch starts the menu-bar application, whose
// front-application timer repeats until the application terminates. A work
// item at kRunSeconds of virtual time terminates it, as the menu's quit item
// would; both scripted runs finish well before then. Process exits requested
// meanwhile (--select-session) are recorded instead of ending the fuzzer.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/write_guard.h"
#include "main/entry_point.h"
#include "platform/appkit/application.h"
#include "platform/desktop/desktop.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"
#include "platform/sandbox/sandbox.h"
#include "platform/testing.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRunSeconds = 20.0;
constexpr std::size_t kMaxArguments = 64;

fs::path home;
std::vector<int> requestedExits;

// Takes what the program writes to std::cerr during a run; fd 2 itself stays
// open for the sanitizers' and the write guard's reports.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};
NullBuffer discarded;

void removeHome() {
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

// HOME and the XDG folders inside it, emptied.
void freshHome() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(home, ignored)) fs::remove_all(entry.path(), ignored);
}

std::vector<std::string> argumentsFrom(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"velquin"};
  std::string current;
  for (std::size_t i = 0; i < size && arguments.size() <= kMaxArguments; ++i) {
    if (data[i] == 0) {
      arguments.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0 && arguments.size() <= kMaxArguments) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "velquin-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("command_line_fuzz: mkdtemp");
    std::abort();
  }
  home = fs::canonical(pattern);
  std::atexit(removeHome);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  // The modes' output lines are not looked at; libFuzzer reports on stderr.
  if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDOUT_FILENO), ::close(null);

  if (auto sandboxed = platform::installNetworkSandbox(); !sandboxed) {
    std::fprintf(stderr, "command_line_fuzz: %s\n", sandboxed.error().localizedDescription.c_str());
    std::abort();
  }
  platform::setExitHandlerForTesting([](int status) { requestedExits.push_back(status); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  freshHome();
  requestedExits.clear();
  platform::resetForTesting();
  if (auto loaded = platform::Desktop::loadFromEnvironment(); !loaded) {
    std::fprintf(stderr, "command_line_fuzz: %s\n", loaded.error().localizedDescription.c_str());
    std::abort();  // an empty HOME always has the embedded default desktop
  }
  platform::ProcessInfo::processInfo().setArguments(argumentsFrom(data, size));
  platform::MainQueue::main().asyncAfter(kRunSeconds, [] { platform::Application::sharedApplication().terminate(); });

  std::streambuf* errors = std::cerr.rdbuf(&discarded);
  fuzz::armWriteGuard(home);
  const int status = velquin::dispatchCommandLine();
  fuzz::disarmWriteGuard();
  std::cerr.rdbuf(errors);

  FUZZ_CHECK(status >= 0 && status <= 2, "the exit status is 0, 1 or 2");
  for (int exit : requestedExits) FUZZ_CHECK(exit >= 0 && exit <= 2, "a requested exit status is 0, 1 or 2");
  // The run loop in virtual time also returns when it runs out of work: an
  // application that got there without terminating would have stopped
  // switching while still running.
  auto& application = platform::Application::sharedApplication();
  FUZZ_CHECK(!application.hasFinishedLaunching() || application.isTerminated(),
             "a launched application ends only by terminating");
  platform::resetForTesting();
  return 0;
}
