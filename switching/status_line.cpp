// The status line, the display name of a configured source, and the routine
// that follows every configuration change the user makes.
#include "platform/foundation/text.h"
#include "switching/app_delegate.h"

namespace velquin {

namespace {

constexpr const char* kSaveFailedPrefix = "保存失败：";
constexpr const char* kUnreadableBackupKey = "configuration.v1.unreadable";

}  // namespace

std::string AppDelegate::sourceDisplayName(Mode mode) const {
  const std::string& id = config.sourceIDFor(mode);
  for (const auto& source : sources) {
    if (platform::textEquals(source.id, id)) return source.name;
  }
  return kNotEnabledPrefix + id;
}

void AppDelegate::updateStatus() {
  const bool showingError = !lastError.empty();
  const std::string text = showingError ? lastError : config.enabled ? recentOutcome : "已暂停";
  statusLabel->setStringValue(text);
  statusLabel->setToolTip("系统报告的输入源：" + InputSources::currentSourceID());
  statusLabel->setTextColor(showingError ? platform::Color::systemRedColor() : platform::Color::secondaryLabelColor());
}

void AppDelegate::preserveUnreadableConfiguration() {
  // The launch found stored bytes that do not decode and started paused. The
  // first save would replace them, so keep a copy under a key of its own.
  const auto& defaults = store->defaults();
  auto stored = defaults->dataForKey(std::string(Store::key));
  if (stored && !Configuration::decodeJSON(*stored)) {
    if (auto kept = defaults->setData(*stored, kUnreadableBackupKey); !kept) {
      lastError = kSaveFailedPrefix + kept.error().localizedDescription;
      return;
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
  rebuildMenu();
  updateStatus();
  updateMonitoring();
}

}  // namespace velquin
