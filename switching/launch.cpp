// Construction, the launch sequence, the monitoring activity and termination.
#include <memory>

#include "main/arguments.h"
#include "platform/appkit/status_bar.h"
#include "platform/tis/service_status.h"
#include "switching/app_delegate.h"

namespace velquin {

namespace {

constexpr double kFrontmostPollInterval = 0.5;
constexpr double kFrontmostPollTolerance = 0.1;
// NSActivityUserInitiatedAllowingIdleSystemSleep: not throttled, but the
// system may still idle-sleep.
constexpr std::uint64_t kMonitoringActivityOptions = 0x00EFFFFF;
constexpr const char* kMonitoringActivityReason = "按前台应用及时切换本地输入法";

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create() { return std::make_shared<AppDelegate>(); }

AppDelegate::AppDelegate()
    : store(std::make_shared<Store>()),
      sessionSwitcher(SessionSwitcher::create()),
      table(std::make_shared<platform::TableView>()),
      simplePicker(std::make_shared<platform::PopUpButton>()),
      traditionalPicker(std::make_shared<platform::PopUpButton>()),
      modePicker(std::make_shared<platform::PopUpButton>()),
      statusLabel(platform::TextField::wrappingLabelWithString("")),
      pauseButton(std::make_shared<platform::Switch>()),
      changeButton(std::make_shared<platform::Button>()),
      removeButton(std::make_shared<platform::Button>()),
      emptyRulesLabel(platform::TextField::labelWithString("尚无应用规则")) {}

std::weak_ptr<AppDelegate> AppDelegate::weakSelf() {
  return std::static_pointer_cast<AppDelegate>(shared_from_this());
}

void AppDelegate::applicationDidFinishLaunching() {
  if (auto sourceID = argumentAfter("--select-session")) {
    // Until the refresh reports, ending (e.g. by SIGTERM) means no outcome.
    exitStatus_ = 2;
    runSelectSession(sessionSwitcher, std::string(*sourceID));
    return;
  }

  if (auto loaded = store->load()) {
    config = *loaded;
  } else {
    config.enabled = false;
    lastError = std::string(kLoadFailedPrefix) + loaded.error().localizedDescription;
    storedConfigurationUnreadable_ = true;
  }
  // A damaged defaults file moved aside: the rules seem gone, so say where
  // they were kept.
  if (auto notice = platform::UserDefaults::takeRecoveryNotice(); notice && lastError.empty()) lastError = *notice;

  item = platform::StatusBar::systemStatusBar().statusItemWithLength(platform::NSVariableStatusItemLength);
  rebuildMenu();
  buildSettingsWindow();

  auto& center = platform::Workspace::sharedWorkspace().notificationCenter();
  auto weak = weakSelf();
  center.addObserver(platform::NSWorkspaceDidActivateApplicationNotification,
                     [weak](const platform::Notification& notification) {
                       if (auto self = weak.lock()) self->activated(notification);
                     });
  center.addObserver(platform::NSWorkspaceDidWakeNotification, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->woke();
  });
  center.addObserver(platform::NSWorkspaceSessionDidBecomeActiveNotification, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->woke();
  });

  platform::TISAddEnabledSourcesObserver([weak] {
    if (auto self = weak.lock()) self->enabledSourcesChanged();
  });

  updateMonitoring();

  frontmostTimer = platform::Timer::timerWithTimeInterval(kFrontmostPollInterval, true, [weak](platform::Timer&) {
    if (auto self = weak.lock()) self->pollFrontmost();
  });
  frontmostTimer->setTolerance(kFrontmostPollTolerance);
  platform::MainQueue::main().addTimer(frontmostTimer, platform::RunLoopMode::Common);

  if (auto front = platform::Workspace::sharedWorkspace().frontmostApplication()) synchronize(*front);

  if (hasArgument("--minimized-regression")) {
    runMinimizedRegression();
  } else if (hasArgument("--integration-test")) {
    runIntegrationTest();
  } else if (!hasArgument("--background")) {
    // A start at login (--background) keeps to the status item; the window
    // is built and opens from its menu or when the program is opened again.
    showSettingsWindow();
  }
}

void AppDelegate::updateMonitoring() {
  auto& processInfo = platform::ProcessInfo::processInfo();
  if (config.enabled) {
    if (!monitoringActivity) {
      monitoringActivity = processInfo.beginActivityWithOptions(kMonitoringActivityOptions, kMonitoringActivityReason);
    }
    return;
  }
  if (!monitoringActivity) return;
  processInfo.endActivity(monitoringActivity);
  monitoringActivity.reset();
  activationGeneration += 1;
  if (activationWork) activationWork->cancel();
  sessionSwitcher->cancel();
}

void AppDelegate::applicationWillTerminate() {
  if (frontmostTimer) frontmostTimer->invalidate();
  if (monitoringActivity) platform::ProcessInfo::processInfo().endActivity(monitoringActivity);
  if (auto undo = std::move(undoInterruptedRun_)) {
    // A scripted run ended from outside (SIGINT, SIGTERM) before its report:
    // put back what it changed, and say that there is no outcome.
    undoInterruptedRun_ = nullptr;
    undo();
    exitStatus_ = 2;
  }
  // terminate: ends the process once this returns, always with status 0; a
  // status of its own the program must hand to exit itself.
  if (exitStatus_ != 0) platform::exitProcess(exitStatus_);
}

}  // namespace velquin
