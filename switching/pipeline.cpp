// The activation pipeline: from a front-application change to a selected,
// refreshed and verified input source. Every piece of delayed work carries the
// generation it belongs to and does nothing once activationGeneration moved on.
#include "platform/foundation/bundle.h"
#include "platform/foundation/text.h"
#include "switching/app_delegate.h"

namespace velquin {

namespace {

constexpr double kAttemptDelays[] = {0.12, 0.4, 0.8, 1.3};

std::optional<platform::RunningApplication> frontApplication() {
  return platform::Workspace::sharedWorkspace().frontmostApplication();
}

// For a change already verified: only another source read in front undoes
// it. A read that gives none (the input method framework slow to answer, the
// focus between two contexts) shows no change, and refreshing on it takes
// the keyboard from a user who is typing by then, ending their composition.
bool verifiedSourceInPlace(const std::string& sourceID) {
  const std::string current = InputSources::currentSourceID();
  return current.empty() || platform::textEquals(current, sourceID);
}

}  // namespace

void AppDelegate::synchronize(const platform::RunningApplication& application) {
  const auto pid = application.processIdentifier();
  if (sessionSwitcher->isRefreshing()) {
    // The refresh's own two activations: its sync window, then the hand-back.
    if (pid == platform::ProcessInfo::processInfo().processIdentifier()) return;
    if (sessionSwitcher->targetPID && pid == *sessionSwitcher->targetPID) return;
    // A notification that arrives after its application already left the
    // front (the user went A → B → A within the notification's delay) is no
    // third application: cancelling would leave this program in front with
    // the focus taken from the user's application.
    auto front = frontApplication();
    if (!front || front->processIdentifier() != pid) return;
    sessionSwitcher->cancel();
  }

  if (activationWork) activationWork->cancel();
  activationGeneration += 1;
  lastObservedPID = pid;

  const auto& bundleID = application.bundleIdentifier();
  if (!bundleID) return;
  const auto ownBundleID = platform::Bundle::mainBundle().bundleIdentifier();
  if (ownBundleID && platform::textEquals(*ownBundleID, *bundleID)) return;

  lastExternalApp = application;
  if (!config.enabled) {
    updateStatus();
    return;
  }

  const std::int64_t generation = activationGeneration;
  auto weak = weakSelf();
  for (double delay : kAttemptDelays) {
    // Only the last item stays referenced: a newer change cancels it, and the
    // earlier ones find the generation moved on.
    activationWork = platform::MainQueue::main().asyncAfter(delay, [weak, generation, application, id = *bundleID] {
      if (auto self = weak.lock()) self->activationAttempt(generation, application, id);
    });
  }
}

void AppDelegate::activationAttempt(std::int64_t generation, const platform::RunningApplication& application,
                                    const std::string& bundleID) {
  if (!config.enabled || activationGeneration != generation) return;
  auto front = frontApplication();
  if (!front || front->processIdentifier() != application.processIdentifier()) return;
  const std::string name = application.localizedName().value_or(bundleID);
  applyRule(bundleID, name, generation);
}

void AppDelegate::applyRule(const std::string& bundleID, const std::string& name, std::int64_t generation) {
  const Mode mode = config.modeFor(bundleID);
  const std::string sourceID = config.sourceIDFor(mode);
  if (sessionSwitcher->isRefreshing()) return;

  auto front = frontApplication();
  if (!front || !front->bundleIdentifier() || !platform::textEquals(*front->bundleIdentifier(), bundleID)) return;
  if (synchronizedGeneration == generation && verifiedSourceInPlace(sourceID)) return;

  RefreshContext context{generation, bundleID, name, mode, sourceID};
  auto weak = weakSelf();
  sessionSwitcher->refreshSession(sourceID, *front, [weak, context](platform::Result<void> result) {
    if (auto self = weak.lock()) self->refreshFinished(context, result);
  });
}

void AppDelegate::refreshFinished(const RefreshContext& context, const platform::Result<void>& result) {
  if (!config.enabled || activationGeneration != context.generation) return;
  auto front = frontApplication();
  if (!front || !front->bundleIdentifier() || !platform::textEquals(*front->bundleIdentifier(), context.bundleID)) {
    return;
  }

  if (!result) {
    lastError = result.error().localizedDescription;
  } else {
    synchronizedGeneration = context.generation;
    lastError.clear();
    recentOutcome = context.name + " → " + sourceDisplayName(context.mode);
    switchInEffect = VerifiedSwitch{front->processIdentifier(), context.bundleID, context.sourceID};
    if (testEvents.size() >= kMaxTestEvents) testEvents.erase(testEvents.begin());
    testEvents.push_back(TestEvent{
        {"app", context.bundleID}, {"expected", context.sourceID}, {"actual", InputSources::currentSourceID()}});
  }
  updateStatus();
}

void AppDelegate::pollFrontmost() {
  if (platform::Workspace::sharedWorkspace().frontApplicationUnavailable() != shownWorkspaceProblem) updateStatus();
  // Said once, as an error, until the next outcome or error takes its place.
  if (auto notice = platform::StatusBar::systemStatusBar().takeUnavailableNotice(); notice && lastError.empty()) {
    lastError = *notice;
    updateStatus();
  }
  if (!config.enabled) return;
  // Nearly every tick finds the same application in front: one process
  // identifier comparison, without building the application.
  auto frontPID = platform::Workspace::sharedWorkspace().frontmostProcessIdentifier();
  if (!frontPID) return;
  const bool handBackAwaited = sessionSwitcher->handBackAwaited(*frontPID);
  if (lastObservedPID && *lastObservedPID == *frontPID) return;
  // This program in front while its hand-back has not landed is the sync
  // window the system has not replaced yet (it carries out activations late),
  // no change: taken for one, the hand-back's landing would look like a
  // change back to the target and refresh it again.
  if (handBackAwaited && *frontPID == platform::ProcessInfo::processInfo().processIdentifier()) return;
  if (auto front = frontApplication()) synchronize(*front);
}

void AppDelegate::activated(const platform::Notification& notification) {
  auto found = notification.userInfo.find(platform::NSWorkspaceApplicationKey);
  if (found == notification.userInfo.end()) return;
  const auto* application = std::any_cast<platform::RunningApplication>(&found->second);
  if (!application) return;
  const auto pid = application->processIdentifier();
  // Another window of the application in front, where the system says so
  // (input methods keep a context per window): a change of its own, never
  // the refresh's own activation nor a late copy of one already made, which
  // the source read could not tell apart while the input method still has
  // the focus in the first window.
  const bool anotherWindow = notification.userInfo.contains(platform::WorkspaceFrontWindowChangedKey);
  // However late it arrives, the notification of a refresh's own activation
  // is no change: taken for one, it would start the refresh again, for ever.
  if (!anotherWindow && sessionSwitcher->consumeOwnActivation(pid)) return;
  // Nor is a notification for an application no longer in front: it came
  // after the user had moved on, and taken for a change it would supersede
  // the one in front. (One about to come to the front is taken up by the
  // timer once it is there.)
  if (platform::Workspace::sharedWorkspace().frontmostProcessIdentifier() != pid) return;
  // Nor is a late one for the application whose change is already verified,
  // with its source still in place (the timer saw the change first).
  if (!anotherWindow && lastObservedPID == pid && config.enabled && synchronizedGeneration == activationGeneration &&
      application->bundleIdentifier() &&
      verifiedSourceInPlace(config.sourceIDFor(config.modeFor(*application->bundleIdentifier()))))
    return;
  // A refresh under way was for the window the user has left, as if a third
  // application had come to the front: it is abandoned for this one.
  if (anotherWindow && sessionSwitcher->isRefreshing()) sessionSwitcher->cancel();
  synchronize(*application);
}

void AppDelegate::woke() {
  if (auto front = frontApplication()) synchronize(*front);
}

void AppDelegate::toggleEnabled() {
  config.enabled = !config.enabled;
  pauseButton->setState(config.enabled ? 1 : 0);
  configurationChanged();
  if (auto front = frontApplication()) synchronize(*front);
}

void AppDelegate::checkboxChanged() {
  config.enabled = pauseButton->state() == 1;
  configurationChanged();
  if (lastExternalApp) synchronize(*lastExternalApp);
}

}  // namespace velquin
