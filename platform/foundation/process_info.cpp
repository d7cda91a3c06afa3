/*
 * Keeps the process-wide record of arguments and activities, and gives the program one replaceable
 * way to exit.
 */
#include "platform/foundation/process_info.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace platform {

ProcessInfo& ProcessInfo::processInfo() {
  // Never destroyed, so activities outlive static teardown.
  static ProcessInfo* info = new ProcessInfo();
  return *info;
}

pid_type ProcessInfo::processIdentifier() const { return static_cast<pid_type>(getpid()); }

ActivityToken ProcessInfo::beginActivityWithOptions(std::uint64_t options, const std::string& reason) {
  auto token = std::make_shared<Activity>(Activity{options, reason, false});
  // The list and the caller share one Activity, so endActivity's change shows in activities() and
  // the entry stays listed.
  activities_.push_back(token);
  return token;
}

void ProcessInfo::endActivity(const ActivityToken& token) {
  if (token) token->ended = true;
}

namespace {
std::function<void(int)>& exitHandler() {
  static std::function<void(int)> handler;
  return handler;
}
}  // namespace

void exitProcess(int status) {
  if (auto& handler = exitHandler()) {
    // An installed handler replaces the exit entirely, so control returns to the caller.
    handler(status);
    return;
  }
  std::cout.flush();
  std::fflush(stdout);
  // Runs static destructors and atexit handlers, unlike _exit.
  std::exit(status);
}

void setExitHandlerForTesting(std::function<void(int)> handler) { exitHandler() = std::move(handler); }

}  // namespace platform
