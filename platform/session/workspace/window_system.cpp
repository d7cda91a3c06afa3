/*
 * Holds the process's one window system, and passes activation requests through it into the record
 * of requests. Replacing it destroys the former object and leaves earlier references dangling, so
 * the choice must precede the first use.
 */
#include "platform/session/workspace/window_system.h"

#include <unistd.h>

#include <memory>

#include "platform/dispatch/dispatch.h"
#include "platform/session/workspace/activation_order.h"
#include "platform/session/workspace/x11_window_system.h"

namespace platform::session {

std::vector<std::string> WindowSystem::programNamesOf(WindowId) const { return {}; }

std::optional<WindowId> WindowSystem::ownWindow(std::uint64_t) const {
  const auto all = windows();
  // The window in front most recently is last, so the backward search finds this process's latest
  // one.
  for (auto window = all.rbegin(); window != all.rend(); ++window)
    if (processOf(*window) == getpid()) return *window;
  return std::nullopt;
}

namespace {

std::unique_ptr<WindowSystem>& current() {
  static std::unique_ptr<WindowSystem> windowSystem;  // lives as long as the process
  return windowSystem;
}

}  // namespace

WindowSystem& windowSystem() {
  auto& chosen = current();
  if (!chosen) chosen = std::make_unique<X11WindowSystem>();
  return *chosen;
}

void useWindowSystem(std::unique_ptr<WindowSystem> windowSystem) { current() = std::move(windowSystem); }

bool requestActivation(WindowId window) {
  // Only an accepted request is noted; a refused one would stay pending and could pass for a
  // landing later.
  if (!windowSystem().activate(window)) return false;
  ActivationOrder::shared().requested(window, MainQueue::main().now());
  return true;
}

}  // namespace platform::session
