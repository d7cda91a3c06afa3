/*
 * Tracks the program's windows and its life cycle. Two lists hold weak references, one in creation
 * order and one front-most first, beside a weak key window and a flag for a panel holding the key
 * role. Windows report being created, ordered front, made key, taken off screen or released, and
 * the queries skip entries whose window is gone. Launching and terminating each pass a flag that
 * lets them happen once until a reset.
 */
#include "platform/appkit/application.h"

#include <algorithm>

#include "platform/appkit/window.h"
#include "platform/appkit/system.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"

namespace platform {
namespace {

template <typename Pred>
void eraseIf(std::vector<std::weak_ptr<Window>>& list, Pred pred) {
  list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

// An expired entry matches too, so removing one window also sweeps out dead ones, including a
// window whose own destruction has already expired its references.
bool refersTo(const std::weak_ptr<Window>& entry, const Window& window) {
  auto locked = entry.lock();
  return !locked || locked.get() == &window;
}

}  // namespace

Application& Application::sharedApplication() {
  static Application application;
  return application;
}

void Application::run() {
  if (terminated_) return;
  auto& queue = MainQueue::main();
  queue.setTerminationSignalHandler([this](int) { terminate(); });
  // Queued rather than called, so the delegate is told once the loop is running; finishLaunching()
  // checks the flags again by then.
  queue.async([this] { finishLaunching(); });
  queue.run();
}

void Application::finishLaunching() {
  if (launched_ || terminated_) return;
  launched_ = true;
  if (auto d = delegate()) d->applicationDidFinishLaunching();
}

void Application::terminate() {
  if (terminated_) return;
  // Set before the delegate is told, so a terminate() made from applicationWillTerminate returns
  // at once.
  terminated_ = true;
  if (auto d = delegate()) d->applicationWillTerminate();
  MainQueue::main().stop();
  // As terminate: does, the process ends here; run() never returns after it.
  exitProcess(0);
}

bool Application::isActive() const { return system::isSelfActive(); }

void Application::activateIgnoringOtherApps(bool) { system::activateSelf(); }

void Application::deactivate() { system::deactivateSelf(); }

void Application::orderFrontStandardAboutPanelWithOptions(const AboutPanelOptions& options) {
  aboutPanel_ = options;
  ++aboutPanelCount_;
}

std::shared_ptr<Image> Application::applicationIconImage() const {
  if (!icon_) icon_ = Image::applicationIcon();
  return icon_;
}

bool Application::reopen() {
  bool visible = std::any_of(windows_.begin(), windows_.end(), [](const std::weak_ptr<Window>& entry) {
    auto window = entry.lock();
    return window && window->isVisible();
  });
  auto d = delegate();
  return d ? d->applicationShouldHandleReopen(visible) : true;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> result;
  for (const auto& entry : windows_)
    if (auto window = entry.lock()) result.push_back(window);
  return result;
}

std::shared_ptr<Window> Application::frontMostEligible() const {
  for (const auto& entry : onScreen_) {
    auto window = entry.lock();
    if (window && window->isVisible()) return window;
  }
  return nullptr;
}

std::shared_ptr<Window> Application::keyWindow() const {
  // Returns before key_ is touched, so the designated window survives while the program is
  // inactive or a panel is key.
  if (!isActive() || keyOutsideTree_) return nullptr;
  auto key = key_.lock();
  if (key && key->isVisible()) return key;
  // Activated without a key window: the front-most window on screen takes it.
  key = frontMostEligible();
  // The fallback is stored even from this const query: a hidden key window loses the role and does
  // not regain it merely by becoming visible.
  key_ = key;
  return key;
}

void Application::resetForTesting() {
  delegate_.reset();
  policy_ = ActivationPolicy::Regular;
  launched_ = false;
  terminated_ = false;
  aboutPanel_.reset();
  aboutPanelCount_ = 0;
  windows_.clear();
  onScreen_.clear();
  key_.reset();
  keyOutsideTree_ = false;
  icon_.reset();
}

void Application::windowCreated(const std::shared_ptr<Window>& window) {
  eraseIf(windows_, [](const std::weak_ptr<Window>& entry) { return entry.expired(); });
  windows_.push_back(window);
}

void Application::windowOrderedFront(const std::shared_ptr<Window>& window) {
  // Removing first keeps one entry per window: ordering C front in A, B, C gives C, A, B.
  eraseIf(onScreen_, [&](const std::weak_ptr<Window>& entry) { return refersTo(entry, *window); });
  onScreen_.insert(onScreen_.begin(), window);
  key_ = window;
  keyOutsideTree_ = false;
  system::windowOrderedFront(*window);
}

void Application::windowBecameKey(const std::shared_ptr<Window>& window) {
  // Already on screen: only the order and the key role change.
  eraseIf(onScreen_, [&](const std::weak_ptr<Window>& entry) { return refersTo(entry, *window); });
  onScreen_.insert(onScreen_.begin(), window);
  key_ = window;
  keyOutsideTree_ = false;
}

void Application::panelBecameKey() { keyOutsideTree_ = true; }

void Application::windowLeftScreen(const Window& window) {
  system::windowLeftScreen(window);
  // Must precede the choice of a new key window, or the departing one could be picked again.
  eraseIf(onScreen_, [&](const std::weak_ptr<Window>& entry) { return refersTo(entry, window); });
  auto key = key_.lock();
  if (key.get() == &window) key_ = frontMostEligible();
}

void Application::windowReleased(const Window& window) {
  windowLeftScreen(window);
  eraseIf(windows_, [&](const std::weak_ptr<Window>& entry) { return refersTo(entry, window); });
}

}  // namespace platform
