// The simulated desktop's behaviour: applications and focus, the activation
// notification, input source selection with the input-session fault, and the
// injected faults.
#include "platform/desktop/desktop.h"

#include <algorithm>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/workspace/workspace.h"

namespace platform {

namespace {

// paramErr: what the system answers for a source it cannot select.
constexpr OSStatus kParamErr = -50;
// ioErr: the selection could not be recorded.
constexpr OSStatus kIOErr = -36;

}  // namespace


Desktop::Desktop(const DesktopDescription& description, bool persistent)
    : persistent_(persistent),
      ownPID_(ProcessInfo::processInfo().processIdentifier()),
      mainScreen_(description.mainScreenVisibleFrame),
      latency_(description.activationNotificationLatency),
      harshness_{description.activationNotificationJitter, description.activationRefusalChance,
                 description.activationLag, description.selfActivationLag},
      random_(description.seed) {
  if (description.mainQueueLateness > 0) MainQueue::main().setLateness(description.mainQueueLateness, description.seed);
  nextPID_ = 501;
  for (const auto& app : description.applications) {
    const pid_type pid = launchApplication(app);
    if (description.frontPID && app.pid == *description.frontPID && !frontPID_) {
      frontPID_ = pid;
      activationOrder_.push_back(pid);
    }
  }
  const Bundle& own = Bundle::mainBundle();
  apps_.push_back({ownPID_, own.bundleIdentifier(), own.stringForInfoDictionaryKey("CFBundleName")});

  std::optional<std::size_t> currentIndex;
  for (std::size_t i = 0; i < description.inputSources.size() && !currentIndex; ++i)
    if (description.inputSources[i].id == description.currentSourceID) currentIndex = i;
  adoptSources(description.inputSources, currentIndex);
  if (persistent_) restoreState();
}

void Desktop::adoptSources(std::vector<InputSourceRecord> sources, std::optional<std::size_t> currentIndex) {
  sources_.clear();
  for (auto& record : sources) sources_.push_back(std::make_shared<InputSourceRecord>(std::move(record)));
  current_.reset();
  if (currentIndex && *currentIndex < sources_.size()) {
    current_ = sources_[*currentIndex];
  } else {
    // Nothing named current: the first enabled source, as after a fresh install.
    auto enabled = std::find_if(sources_.begin(), sources_.end(), [](const auto& s) { return s->enabled; });
    if (enabled != sources_.end()) current_ = *enabled;
    else if (!sources_.empty()) current_ = sources_.front();
  }
  effective_.clear();
  if (frontPID_) effective_[*frontPID_] = current_ ? current_->id.value_or("") : "";
}

pid_type Desktop::unusedPID() {
  while (nextPID_ == ownPID_ || isRunning(nextPID_)) ++nextPID_;
  return nextPID_++;
}

// --- applications ---

std::vector<ApplicationDescription> Desktop::runningApplications() const { return apps_; }

std::optional<ApplicationDescription> Desktop::application(pid_type pid) const {
  auto it = std::find_if(apps_.begin(), apps_.end(), [pid](const auto& app) { return app.pid == pid; });
  if (it == apps_.end()) return std::nullopt;
  return *it;
}

bool Desktop::isRunning(pid_type pid) const {
  return std::any_of(apps_.begin(), apps_.end(), [pid](const auto& app) { return app.pid == pid; });
}

double Desktop::draw(double low, double high) { return random_.uniform(low, high); }

bool Desktop::activate(pid_type pid) {
  if (!isRunning(pid)) return false;  // what never happens supersedes nothing
  ++requestSerial_;  // supersedes any activation still on its way
  pendingPID_.reset();
  return land(pid, true);
}

bool Desktop::land(pid_type pid, bool notify) {
  if (!isRunning(pid)) return false;
  const auto previous = frontPID_;
  if (frontPID_ != pid) {  // already in front: nothing changes, nothing is posted
    frontPID_ = pid;
    focusChanged(notify);
  }
  observe({Observation::Kind::activation, {}, 0, pid, previous});
  return true;
}

void Desktop::landLater(pid_type pid, double lag) {
  const auto serial = ++requestSerial_;
  pendingPID_ = pid;
  // "About to activate": the notification is on its way before the switch.
  const bool early = frontPID_ != pid;
  if (early) postActivation(pid);
  MainQueue::main().asyncAfter(lag, [weak = self_, pid, serial, early] {
    auto desktop = weak.lock();
    if (!desktop || desktop->requestSerial_ != serial) return;
    desktop->pendingPID_.reset();
    if (!desktop->isRunning(pid)) return;
    const auto previous = desktop->frontPID_;
    if (previous != pid) {
      desktop->frontPID_ = pid;
      desktop->focusChanged(!early);
    }
    Observation landed{Observation::Kind::activation, {}, 0, pid, previous};
    landed.late = true;
    desktop->observe(landed);
  });
}

bool Desktop::requestActivation(pid_type pid) {
  Observation request{Observation::Kind::activationRequest, {}, 0, pid, frontPID_};
  const bool refused =
      !isRunning(pid) || (!isSelfActive() && harshness_.activationRefusalChance > 0 &&
                          draw(0, 1) < harshness_.activationRefusalChance);
  const double lag = refused || harshness_.activationLag <= 0 ? 0 : draw(0, harshness_.activationLag);
  request.granted = !refused;
  request.late = lag > 0;
  observe(request);
  if (refused) return false;
  if (lag <= 0) return activate(pid);
  landLater(pid, lag);
  return true;
}

bool Desktop::activateSelf() {
  Observation request{Observation::Kind::activationRequest, {}, 0, ownPID_, frontPID_};
  const double lag = selfActivationRefused_ || harshness_.selfActivationLag <= 0 ? 0 : draw(0, harshness_.selfActivationLag);
  request.granted = !selfActivationRefused_;
  request.late = lag > 0;
  observe(request);
  if (selfActivationRefused_) return false;
  if (lag <= 0) return activate(ownPID_);
  landLater(ownPID_, lag);
  return true;
}

void Desktop::deactivateSelf() {
  if (pendingPID_ == ownPID_) {
    ++requestSerial_;
    pendingPID_.reset();
  }
  if (!isSelfActive()) return;
  for (auto it = activationOrder_.rbegin(); it != activationOrder_.rend(); ++it) {
    if (*it != ownPID_ && isRunning(*it)) {
      activate(*it);
      return;
    }
  }
  clearFront();
}

// The application losing focus keeps its effective source.
void Desktop::focusChanged(bool notify) {
  ++activationSerial_;
  if (!frontPID_) return;
  const pid_type pid = *frontPID_;
  std::erase(activationOrder_, pid);
  activationOrder_.push_back(pid);
  // Gaining key focus starts a new input session with the current source.
  effective_[pid] = current_ ? current_->id.value_or("") : "";
  if (notify) postActivation(pid);

  const auto app = application(pid);
  if (!app || !app->bundleID) return;
  for (const auto& override : overrides_) {
    if (override.bundleID != *app->bundleID) continue;
    MainQueue::main().asyncAfter(
        override.delay, [weak = self_, pid, serial = activationSerial_, sourceID = override.sourceID] {
          auto desktop = weak.lock();
          // Only if the application is still in front since this activation.
          if (!desktop || desktop->activationSerial_ != serial || desktop->frontPID_ != pid) return;
          desktop->selectInputSourceByID(sourceID);
        });
  }
}

void Desktop::postActivation(pid_type pid) {
  if (lostNotificationsLeft_ > 0) {
    --lostNotificationsLeft_;
    observe({Observation::Kind::lostNotification, {}, 0, pid, {}});
    return;
  }
  const auto app = application(pid);
  if (!app) return;
  // The system posts it shortly after the switch, never from inside the call.
  const double latency = latency_ + (harshness_.notificationJitter > 0 ? draw(0, harshness_.notificationJitter) : 0);
  MainQueue::main().asyncAfter(latency, [weak = self_, app = *app] {
    if (!weak.lock()) return;
    Notification notification{NSWorkspaceDidActivateApplicationNotification, {}};
    notification.userInfo[NSWorkspaceApplicationKey] = RunningApplication::fromDescription(app);
    Workspace::sharedWorkspace().notificationCenter().postNotification(notification);
  });
}

void Desktop::post(const char* name) {
  MainQueue::main().async([weak = self_, name] {
    if (!weak.lock()) return;
    Workspace::sharedWorkspace().notificationCenter().postNotification(Notification{name, {}});
  });
}

void Desktop::postWake() { post(NSWorkspaceDidWakeNotification); }
void Desktop::postSessionDidBecomeActive() { post(NSWorkspaceSessionDidBecomeActiveNotification); }

pid_type Desktop::launchApplication(ApplicationDescription app) {
  // A pid that is missing, taken, or this process's own gets a fresh one.
  if (app.pid <= 0 || app.pid == ownPID_ || isRunning(app.pid)) app.pid = unusedPID();
  apps_.push_back(app);
  return app.pid;
}

void Desktop::terminateApplication(pid_type pid) {
  if (pid == ownPID_) return;  // this program ends by exiting, not from outside
  ++activationSerial_;  // its pending own selections die with it
  std::erase_if(apps_, [pid](const auto& app) { return app.pid == pid; });
  effective_.erase(pid);
  if (frontPID_ == pid) clearFront();
}

void Desktop::clearFront() {
  frontPID_.reset();
  ++activationSerial_;
}

// --- input sources ---

TISInputSourceRef Desktop::currentInputSource() const { return current_; }

bool Desktop::isInstalled(const TISInputSourceRef& source) const {
  return source && std::find(sources_.begin(), sources_.end(), source) != sources_.end();
}

OSStatus Desktop::selectInputSource(const TISInputSourceRef& source) {
  ++selectCalls_;
  OSStatus status = 0;
  if (!isInstalled(source) || !source->enabled || !source->selectCapable || !parentEnabled(source)) {
    status = kParamErr;
  } else if (refusalsLeft_ != 0) {
    if (refusalsLeft_ > 0) --refusalsLeft_;
    status = refusalStatus_;
  } else if (!applySelection(source)) {
    status = kIOErr;
  }
  observe({Observation::Kind::selection, source ? source->id.value_or("") : "", status, 0, {}});
  return status;
}

OSStatus Desktop::selectInputSourceByID(const std::string& id) {
  auto it = std::find_if(sources_.begin(), sources_.end(),
                         [&](const auto& s) { return s->id == id && s->enabled && s->selectCapable; });
  const OSStatus status = it == sources_.end() || !parentEnabled(*it) ? kParamErr : 0;
  // What an application selects in itself reaches its own input session.
  if (status == 0 && applySelection(*it) && frontPID_ && (*it)->category != kTISCategoryPaletteInputSource)
    effective_[*frontPID_] = (*it)->id.value_or("");
  observe({Observation::Kind::applicationSelection, id, status, 0, {}});
  return status;
}

// An input mode belongs to the input method whose identifier is its own
// without the last component; when that method is installed it must be enabled.
bool Desktop::parentEnabled(const TISInputSourceRef& source) const {
  if (source->type != kTISTypeKeyboardInputMode || !source->id) return true;
  const auto dot = source->id->rfind('.');
  if (dot == std::string::npos) return true;
  const std::string parent = source->id->substr(0, dot);
  for (const auto& candidate : sources_)
    if (candidate->id == parent) return candidate->enabled;
  return true;
}

bool Desktop::applySelection(const TISInputSourceRef& source) {
  // A palette opens its window; the keyboard source stays what it was.
  if (source->category == kTISCategoryPaletteInputSource) return true;
  const bool changed = current_ != source;
  const TISInputSourceRef previous = current_;
  current_ = source;
  if (changed && !saveState()) {
    // Another run would still find the old source current: so does this one.
    current_ = previous;
    return false;
  }
  // The fault the input session refresh exists for: a layout reaches the
  // focused application at once, an input method only with its next focus.
  if (frontPID_ && !source->isInputMethod()) effective_[*frontPID_] = source->id.value_or("");
  return true;
}

void Desktop::setInputSourceEnabled(const std::string& id, bool enabled) {
  bool changed = false;
  for (auto& source : sources_) {
    if (source->id != id || source->enabled == enabled) continue;
    source->enabled = enabled;
    changed = true;
  }
  if (changed) saveState();
}

void Desktop::addInputSource(InputSourceRecord record) {
  sources_.push_back(std::make_shared<InputSourceRecord>(std::move(record)));
  saveState();
}

std::string Desktop::effectiveSourceID(pid_type pid) const {
  auto it = effective_.find(pid);
  return it == effective_.end() ? std::string() : it->second;
}

// --- faults ---

void Desktop::refuseSelections(OSStatus status, int count) {
  refusalStatus_ = status;
  refusalsLeft_ = count;
}

void Desktop::loseActivationNotifications(int count) { lostNotificationsLeft_ = std::max(count, 0); }

void Desktop::overrideSourceAfterActivation(const std::string& bundleID, double delay, const std::string& sourceID) {
  overrides_.push_back({bundleID, delay, sourceID});
}

void Desktop::clearOverrides() { overrides_.clear(); }

void Desktop::observe(const Observation& observation) const {
  if (observer_) observer_(observation);
}

}  // namespace platform
