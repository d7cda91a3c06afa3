#include "switching/session_switcher.h"

#include "inputsource/input_sources.h"
#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/text.h"

#include <algorithm>
#include <cstdio>

namespace velquin {

namespace {

constexpr double kReturnFocusDelay = 0.15;
constexpr double kVerifyDelay = 0.12;
// How long the notification of a refresh's own activation is waited for: the
// system posts it well within a second, even on a loaded machine.
constexpr double kOwnActivationWait = 2.0;
// How long after the hand-back the verification waits for it to land while
// this program is still in front: the system may carry out an activation late.
constexpr double kHandBackWait = 1.0;
// How long no refresh starts while the user's activation of this program is
// on its way: twice what the system takes for a late activation, and well
// short of a change's later attempts, which still refresh the application in
// front if the user went back to it before the activation landed (unseen:
// activating the application in front changes nothing on screen).
constexpr double kUserActivationWait = 0.6;
// How long the hand-off waits for a selection the input-source service has
// accepted but not yet carried out, and how often it looks.
constexpr double kSelectionWait = 1.0;
constexpr double kSelectionPoll = 0.02;

// Where the sync window goes: just inside the bottom-right corner of the main
// screen's visible frame, 1×1 point.
platform::Rect syncWindowRect() {
  auto screen = platform::Screen::mainScreen();
  platform::Rect frame = screen ? screen->visibleFrame() : platform::Rect{0, 0, 800, 600};
  return platform::Rect{frame.x + frame.width - 5, frame.y + 5, 1, 1};
}

bool isFront(const platform::RunningApplication& application) {
  auto front = platform::Workspace::sharedWorkspace().frontmostApplication();
  return front && front->processIdentifier() == application.processIdentifier();
}

}  // namespace

platform::Error sessionDidNotHoldError() {
  return platform::Error{"Velquin", 2, "输入会话刷新后输入源未保持，请重试。"};
}

std::shared_ptr<SessionSwitcher> SessionSwitcher::create() {
  return std::shared_ptr<SessionSwitcher>(new SessionSwitcher());
}

void SessionSwitcher::cancel() {
  auto& app = platform::Application::sharedApplication();
  // Only while the sync window is key does the focus belong to the refresh; a
  // window the user brought forward meanwhile keeps it.
  const bool holdsFocus = targetPID && panel && panel->isKeyWindow();
  // Not active yet: the refresh's own activation may still be on its way.
  const bool mayStillComeForward = targetPID && !app.isActive();
  // The hand-back step asked for the target and hid the sync window: only
  // the verification would have followed that request, and it is dropped.
  const bool handBackOnItsWay = targetPID && handBackOnItsWay_ && app.isActive();
  auto target = std::move(target_);
  drop();
  if (!target) return;
  if (holdsFocus) {
    if (handBack(*target, false)) followHandBack(*target);
  } else if (handBackOnItsWay) {
    followHandBack(*target);
  } else if (mayStillComeForward) {
    app.deactivate();
  }
}

void SessionSwitcher::yieldToUser() {
  drop();
  if (platform::Application::sharedApplication().isActive()) userActivationUntil_.reset();
  else userActivationUntil_ = platform::MainQueue::main().now() + kUserActivationWait;
}

bool SessionSwitcher::userActivationOnItsWay() {
  if (userActivationUntil_ &&
      (platform::Application::sharedApplication().isActive() || platform::MainQueue::main().now() >= *userActivationUntil_))
    userActivationUntil_.reset();
  return userActivationUntil_.has_value();
}

bool SessionSwitcher::handBack(const platform::RunningApplication& target, bool targetInFront) {
  if (target.activateWithOptions(0)) {
    // The target still in front changes nothing, so no notification follows.
    if (!targetInFront) noteOwnActivation(target.processIdentifier());
    return !isFront(target);
  }
  // The target is gone, or the system refused: this program, nothing of it
  // on screen, must neither keep the front nor come forward later. The system
  // brings forward the application active before it.
  platform::Application::sharedApplication().deactivate();
  return false;
}

void SessionSwitcher::followHandBack(const platform::RunningApplication& target) {
  auto& queue = platform::MainQueue::main();
  const double waitUntil = queue.now() + kHandBackWait;
  queue.asyncAfter(kVerifyDelay, [weakSelf = weak_from_this(), followed = generation, target, waitUntil] {
    checkHandBack(weakSelf, followed, target, waitUntil);
  });
}

void SessionSwitcher::checkHandBack(std::weak_ptr<SessionSwitcher> weakSelf, std::int64_t followed,
                                    platform::RunningApplication target, double waitUntil) {
  auto self = weakSelf.lock();
  // A newer refresh, or the user's own choice, owns the focus now.
  if (!self || self->generation != followed) return;
  auto& app = platform::Application::sharedApplication();
  if (!app.isActive()) return;  // landed, or another application came forward
  auto& queue = platform::MainQueue::main();
  if (!target.isTerminated() && queue.now() < waitUntil) {
    queue.asyncAfter(kVerifyDelay, [weakSelf, followed, target, waitUntil] {
      checkHandBack(weakSelf, followed, target, waitUntil);
    });
    return;
  }
  if (!app.keyWindow() || target.isTerminated()) self->handBack(target, false);
}

void SessionSwitcher::drop() {
  generation += 1;
  targetPID.reset();
  target_.reset();
  handBackOnItsWay_ = false;
  if (panel) panel->orderOut();
}

double SessionSwitcher::forgetLostOwnActivations() {
  const double now = platform::MainQueue::main().now();
  std::erase_if(ownActivations_, [now](const OwnActivation& own) { return own.until < now; });
  return now;
}

void SessionSwitcher::noteOwnActivation(platform::pid_type pid) {
  ownActivations_.push_back({pid, forgetLostOwnActivations() + kOwnActivationWait});
}

bool SessionSwitcher::consumeOwnActivation(platform::pid_type pid) {
  forgetLostOwnActivations();
  auto own = std::find_if(ownActivations_.begin(), ownActivations_.end(),
                          [pid](const OwnActivation& entry) { return entry.pid == pid; });
  if (own == ownActivations_.end()) return false;
  ownActivations_.erase(own);
  return true;
}

bool SessionSwitcher::handBackAwaited(platform::pid_type front) {
  forgetLostOwnActivations();
  const auto ownPID = platform::ProcessInfo::processInfo().processIdentifier();
  bool awaited = false;
  for (auto& own : ownActivations_) {
    if (own.pid == ownPID) continue;
    if (own.pid == front) own.seenInFront = true;
    awaited = awaited || !own.seenInFront;
  }
  return awaited;
}

void SessionSwitcher::refreshSession(const std::string& sourceID, const platform::RunningApplication& application,
                                     Completion completion) {
  drop();  // the new refresh takes the focus itself, if it goes ahead
  if (!isFront(application) || userActivationOnItsWay()) return;

  if (auto selected = InputSources::select(sourceID); !selected) {
    completion(std::unexpected(selected.error()));
    return;
  }

  const std::int64_t refreshGeneration = generation;
  targetPID = application.processIdentifier();
  target_ = application;
  handOff(weak_from_this(), refreshGeneration, application, sourceID, std::move(completion),
          platform::MainQueue::main().now() + kSelectionWait);
}

void SessionSwitcher::handOff(std::weak_ptr<SessionSwitcher> weakSelf, std::int64_t refreshGeneration,
                              platform::RunningApplication application, std::string sourceID, Completion completion,
                              double waitUntil) {
  auto self = weakSelf.lock();
  if (!self || self->generation != refreshGeneration) return;
  auto& queue = platform::MainQueue::main();
  // A service still carrying out the selection (an input method engine
  // loading) would see the focus leave and come back before it: the
  // hand-off waits for it, on the queue, within its own limit.
  if (platform::TISSelectionPending()) {
    if (queue.now() < waitUntil) {
      queue.asyncAfter(kSelectionPoll, [weakSelf, refreshGeneration, application, sourceID, completion, waitUntil] {
        handOff(weakSelf, refreshGeneration, application, sourceID, completion, waitUntil);
      });
      return;
    }
    // Never carried out: the service's own reason ends the refresh.
    auto unavailable = platform::TISServiceUnavailable();
    self->drop();
    completion(std::unexpected(unavailable ? *unavailable : sessionDidNotHoldError()));
    return;
  }
  if (!isFront(application)) {
    // The user moved on while the selection was carried out: nothing of this
    // program was shown, so there is no focus to give back.
    self->drop();
    return;
  }
  if (platform::TISSelectionReachesTheFocusedClient()) {
    // The selection already holds where the user types: the focus stays
    // there, so no key they type meanwhile goes astray, and the check comes
    // when it would after a hand-back.
    const double verifyUntil = queue.now() + kReturnFocusDelay + kHandBackWait;
    queue.asyncAfter(kReturnFocusDelay + kVerifyDelay,
                     [weakSelf, refreshGeneration, application, sourceID, completion, verifyUntil] {
                       verifyRefresh(weakSelf, refreshGeneration, application, true, sourceID, completion, verifyUntil);
                     });
    return;
  }
  self->showSyncWindow();
  platform::Application::sharedApplication().activateIgnoringOtherApps(true);
  self->noteOwnActivation(platform::ProcessInfo::processInfo().processIdentifier());

  queue.asyncAfter(kReturnFocusDelay,
                   [weakSelf, refreshGeneration, application, sourceID, completion = std::move(completion)] {
                     returnFocus(weakSelf, refreshGeneration, application, sourceID, completion);
                   });
}

void SessionSwitcher::showSyncWindow() {
  if (panel) {
    panel->makeKeyAndOrderFront();
    return;
  }
  auto window = platform::Window::initWithContentRect(syncWindowRect(), platform::NSWindowStyleMaskTitled,
                                                      platform::BackingStore::Buffered, false);
  window->setTitle("Velquin · 输入会话同步");
  window->setReleasedWhenClosed(false);
  window->setAlphaValue(0.01);
  window->setIgnoresMouseEvents(true);
  window->setCollectionBehavior(platform::NSWindowCollectionBehaviorCanJoinAllSpaces |
                                platform::NSWindowCollectionBehaviorFullScreenAuxiliary);
  panel = window;
  panel->makeKeyAndOrderFront();
}

void SessionSwitcher::returnFocus(std::weak_ptr<SessionSwitcher> weakSelf, std::int64_t refreshGeneration,
                                  platform::RunningApplication application, std::string sourceID,
                                  Completion completion) {
  auto self = weakSelf.lock();
  if (!self || self->generation != refreshGeneration) return;

  auto front = platform::Workspace::sharedWorkspace().frontmostApplication();
  const auto ownPID = platform::ProcessInfo::processInfo().processIdentifier();
  if (!front || (front->processIdentifier() != ownPID &&
                 front->processIdentifier() != application.processIdentifier())) {
    self->cancel();  // a third application came to the front
    return;
  }

  const bool active = platform::Application::sharedApplication().isActive();
  const bool keyFlag = active && self->panel && self->panel->isKeyWindow();
  if (active && !keyFlag) {
    // The user brought one of this program's own windows forward meanwhile
    // (the settings window): that choice stands, and nothing went wrong.
    self->cancel();
    return;
  }
  if (self->panel) self->panel->orderOut();
  self->handBackOnItsWay_ = self->handBack(application, front->processIdentifier() == application.processIdentifier());

  const double waitUntil = platform::MainQueue::main().now() + kHandBackWait;
  platform::MainQueue::main().asyncAfter(
      kVerifyDelay, [weakSelf, refreshGeneration, application, keyFlag, sourceID, completion, waitUntil] {
        verifyRefresh(weakSelf, refreshGeneration, application, keyFlag, sourceID, completion, waitUntil);
      });
}

void SessionSwitcher::verifyRefresh(std::weak_ptr<SessionSwitcher> weakSelf, std::int64_t refreshGeneration,
                                    platform::RunningApplication application, bool keyFlag, std::string sourceID,
                                    Completion completion, double waitUntil) {
  auto self = weakSelf.lock();
  if (!self || self->generation != refreshGeneration) return;
  auto& queue = platform::MainQueue::main();
  auto& app = platform::Application::sharedApplication();
  // This program in front after a hand-back that landed at once: the user
  // brought it forward, and that choice stands whatever the target does.
  // Nor is a selection the input-source service is still carrying out.
  const bool onItsWay = self->handBackOnItsWay_;
  if (((onItsWay && app.isActive() && !application.isTerminated()) || platform::TISSelectionPending()) &&
      queue.now() < waitUntil) {
    // The hand-back has not landed yet. Ending now would leave this program
    // in front and take the landing for a new change, which refreshes again.
    queue.asyncAfter(kVerifyDelay, [weakSelf, refreshGeneration, application, keyFlag, sourceID, completion,
                                    waitUntil] {
      verifyRefresh(weakSelf, refreshGeneration, application, keyFlag, sourceID, completion, waitUntil);
    });
    return;
  }
  // The source as the front application has it, read once the hand-back has
  // landed. A service still busy with the selection is waited for, on the
  // queue, as the hand-back is.
  std::optional<bool> held;
  if (!app.isActive() && keyFlag && isFront(application)) {
    held = platform::textEquals(InputSources::currentSourceID(), sourceID);
    if (!*held && platform::TISSelectionPending() && queue.now() < waitUntil) {
      queue.asyncAfter(kVerifyDelay, [weakSelf, refreshGeneration, application, keyFlag, sourceID, completion,
                                      waitUntil] {
        verifyRefresh(weakSelf, refreshGeneration, application, keyFlag, sourceID, completion, waitUntil);
      });
      return;
    }
  }
  self->targetPID.reset();
  self->target_.reset();
  self->handBackOnItsWay_ = false;
  // It never landed: with nothing of this program on screen, or nobody left
  // to hand the focus to, give the front away.
  if (onItsWay && app.isActive() && (!app.keyWindow() || application.isTerminated()))
    self->handBack(application, false);
  if (!isFront(application)) return;

  if (!held && keyFlag) held = platform::textEquals(InputSources::currentSourceID(), sourceID);
  if (keyFlag && *held) {
    completion({});
  } else if (auto unavailable = keyFlag ? platform::TISServiceUnavailable() : std::nullopt) {
    // The source could not be read at all (the service did not answer, or
    // the front window has no input context): that is the fault to report.
    completion(std::unexpected(*unavailable));
  } else {
    completion(std::unexpected(sessionDidNotHoldError()));
  }
}

void runSelectSession(const std::shared_ptr<SessionSwitcher>& switcher, const std::string& sourceID) {
  // Standard output carries the outcome alone; why there is none goes to
  // standard error, so that a status of 2 is never left unexplained.
  auto front = platform::Workspace::sharedWorkspace().frontmostApplication();
  if (!front) {
    std::fprintf(stderr, "velquin: 没有前台应用程序，输入会话未刷新。\n");
    platform::exitProcess(2);
    return;
  }
  switcher->refreshSession(sourceID, *front, [](platform::Result<void> result) {
    if (result) {
      platform::exitProcess(0);
    } else {
      std::printf("%s\n", result.error().description().c_str());
      std::fflush(stdout);
      platform::exitProcess(1);
    }
  });
  platform::MainQueue::main().asyncAfter(2.0, [] {
    std::fprintf(stderr, "velquin: 输入会话刷新在 2 秒内没有结果。\n");
    platform::exitProcess(2);
  });
}

}  // namespace velquin
