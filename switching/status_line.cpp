// The status line, the display name of a configured source, and the routine
// that follows every configuration change the user makes.
#include "platform/foundation/process_info.h"
#include "platform/foundation/text.h"
#include "platform/tis/service_status.h"
#include "switching/app_delegate.h"

namespace velquin {

namespace {

constexpr const char* kSaveFailedPrefix = "保存失败：";
constexpr const char* kUnreadableBackupKey = "configuration.v1.unreadable";
constexpr const char* kWaitingForASwitch = "等待应用切换";

}  // namespace

std::string AppDelegate::sourceDisplayName(Mode mode) const {
  const std::string& id = config.sourceIDFor(mode);
  for (const auto& source : sources) {
    if (platform::textEquals(source.id, id)) return source.name;
  }
  return kNotEnabledPrefix + id;
}

std::string AppDelegate::outcomeInEffect() {
  // A pause hands the input method back to the user: what was switched
  // before it is no longer vouched for once switching resumes.
  if (!config.enabled) switchInEffect.reset();
  if (!switchInEffect) return kWaitingForASwitch;
  const auto& made = *switchInEffect;
  const auto ownPID = platform::ProcessInfo::processInfo().processIdentifier();
  // Another program came to the front since (this program's own windows do
  // not count: they leave the method of the program behind them in place).
  const bool stillInFront = (!lastObservedPID || *lastObservedPID == made.pid || *lastObservedPID == ownPID) &&
                            lastExternalApp && lastExternalApp->processIdentifier() == made.pid;
  // Its rule, or the source of the rule's variant, was changed since.
  const bool ruleUnchanged = platform::textEquals(config.sourceIDFor(config.modeFor(made.bundleID)), made.sourceID);
  if (!stillInFront || !ruleUnchanged) switchInEffect.reset();
  return switchInEffect ? recentOutcome : kWaitingForASwitch;
}

void AppDelegate::updateStatus() {
  shownWorkspaceProblem = platform::Workspace::sharedWorkspace().frontApplicationUnavailable();
  const auto missing = platform::TISServiceMissing();
  // A refresh that failed for want of the service said what its absence
  // says: once the service is there, neither holds any longer.
  if (!missing && shownServiceProblem && lastError == *shownServiceProblem) lastError.clear();
  // The service or the front application lost since the notice was shown
  // is the error that takes its place.
  if (shownNotice && lastError == *shownNotice && (missing || shownWorkspaceProblem)) lastError.clear();
  if (shownNotice && lastError != *shownNotice) shownNotice.reset();
  shownServiceProblem = missing ? std::optional<std::string>(missing->localizedDescription) : std::nullopt;
  const bool showingError = !lastError.empty() || shownWorkspaceProblem || shownServiceProblem;
  const std::string outcome = outcomeInEffect();
  const std::string text = !lastError.empty()      ? lastError
                           : shownWorkspaceProblem ? *shownWorkspaceProblem
                           : shownServiceProblem   ? *shownServiceProblem
                           : config.enabled        ? outcome
                                                   : "已暂停";
  statusLabel->setStringValue(text);
  statusLabel->setToolTip(platform::TISCurrentSourceLabel() + InputSources::currentSourceID());
  statusLabel->setTextColor(showingError ? platform::Color::systemRedColor() : platform::Color::secondaryLabelColor());
  // The status item's button shows the same line when pointed at.
  if (item && item->button()) item->button()->setToolTip(text);
}

namespace {

// The first backup key that is free or already holds `bytes`: a second
// incident never replaces the bytes an earlier one kept.
platform::Result<std::optional<std::string>> backupKeyFor(const platform::UserDefaults& defaults,
                                                          const platform::Data& bytes) {
  for (int n = 1;; ++n) {
    std::string key = kUnreadableBackupKey;
    if (n > 1) key += "." + std::to_string(n);
    auto held = defaults.readDataForKey(key);
    if (!held) return std::unexpected(held.error());
    if (!*held) return std::optional<std::string>(std::move(key));
    if (**held == bytes) return std::optional<std::string>();  // already kept
  }
}

}  // namespace

void AppDelegate::preserveUnreadableConfiguration() {
  // The launch could not load the stored configuration and started paused.
  // Read it again before the first save: while it still cannot be read,
  // nothing is written over it; once it can, whatever it holds is kept under
  // a backup key of its own before the save replaces it.
  const auto& defaults = store->defaults();
  auto stored = defaults->readDataForKey(std::string(Store::key));
  if (!stored) {
    lastError = kLoadFailedPrefix + stored.error().localizedDescription;
    return;
  }
  if (*stored) {
    auto backup = backupKeyFor(*defaults, **stored);
    if (!backup) {
      lastError = kLoadFailedPrefix + backup.error().localizedDescription;
      return;
    }
    if (*backup) {
      if (auto kept = defaults->setData(**stored, **backup); !kept) {
        lastError = kSaveFailedPrefix + kept.error().localizedDescription;
        return;
      }
    }
  }
  storedConfigurationUnreadable_ = false;
}

void AppDelegate::configurationChanged() {
  if (storedConfigurationUnreadable_) preserveUnreadableConfiguration();
  if (storedConfigurationUnreadable_) {
    // The unreadable bytes could not be kept: saving now would lose them.
  } else if (auto saved = store->save(config); !saved) {
    lastError = kSaveFailedPrefix + saved.error().localizedDescription;
  } else {
    lastError.clear();
  }
  if (auto notice = platform::UserDefaults::takeRecoveryNotice()) lastError = *notice;
  rebuildMenu();
  updateStatus();
  updateMonitoring();
}

}  // namespace velquin
