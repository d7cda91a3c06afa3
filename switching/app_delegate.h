// The application controller: owns every long-lived object of the running
// program and carries the launch, the activation pipeline, the status line,
// the status menu, the settings window, rule editing and the scripted runs.
// Its methods are defined in the file of the concern they belong to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "inputsource/input_sources.h"
#include "model/configuration.h"
#include "model/store.h"
#include "platform/appkit/appkit.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"
#include "platform/workspace/workspace.h"
#include "switching/session_switcher.h"

namespace velquin {

// A verification record of a successful refresh: "app", "expected", "actual".
using TestEvent = std::map<std::string, std::string>;

inline constexpr std::size_t kMaxTestEvents = 20;
// How a configured source that is not among the enabled ones is shown.
inline constexpr const char* kNotEnabledPrefix = "未启用 · ";
inline constexpr const char* kLoadFailedPrefix = "配置无法读取；已暂停，原配置未覆盖。";

class AppDelegate : public platform::Object,
                    public platform::ApplicationDelegate,
                    public platform::TableViewDataSource,
                    public platform::TableViewDelegate {
 public:
  static std::shared_ptr<AppDelegate> create();
  // init: the fields at their initial values; nothing read, nothing shown.
  AppDelegate();
  std::string className() const override { return "AppDelegate"; }
  bool performSelector(const std::string& selector, const std::shared_ptr<platform::Object>& sender) override;

  // --- fields, in declaration order ---
  const std::shared_ptr<Store> store;
  const std::shared_ptr<SessionSwitcher> sessionSwitcher;
  Configuration config;
  std::shared_ptr<platform::StatusItem> item;
  std::shared_ptr<platform::Window> window;
  const std::shared_ptr<platform::TableView> table;
  const std::shared_ptr<platform::PopUpButton> simplePicker;
  const std::shared_ptr<platform::PopUpButton> traditionalPicker;
  const std::shared_ptr<platform::PopUpButton> modePicker;
  const std::shared_ptr<platform::TextField> statusLabel;
  const std::shared_ptr<platform::Switch> pauseButton;
  const std::shared_ptr<platform::Button> changeButton;
  const std::shared_ptr<platform::Button> removeButton;
  const std::shared_ptr<platform::TextField> emptyRulesLabel;
  std::vector<Source> sources;
  platform::WorkItemPtr activationWork;
  std::int64_t activationGeneration = 0;
  std::optional<std::int64_t> synchronizedGeneration;
  std::optional<platform::pid_type> lastObservedPID;
  platform::TimerPtr frontmostTimer;
  platform::ActivityToken monitoringActivity;
  std::optional<platform::RunningApplication> lastExternalApp;
  std::string lastError;
  // Why the front application cannot be followed, as the status line last
  // showed it (the front-application timer notices when that changes).
  std::optional<std::string> shownWorkspaceProblem;
  // Why there is no input-source service (its process is not running), as
  // the status line last showed it.
  std::optional<std::string> shownServiceProblem;
  // The one-time notice (a desktop without a tray) while lastError holds it.
  std::optional<std::string> shownNotice;
  std::string recentOutcome = "等待应用切换";
  // The verified switch recentOutcome describes, while it is still the one in
  // effect: the status line shows recentOutcome only then, and the waiting
  // text otherwise, so it never names a method the front program does not
  // type with (after a pause, a rule change, or another program in front).
  struct VerifiedSwitch {
    platform::pid_type pid;
    std::string bundleID;
    std::string sourceID;
  };
  std::optional<VerifiedSwitch> switchInEffect;
  std::vector<TestEvent> testEvents;

  // --- launch (launch.cpp) ---
  void applicationDidFinishLaunching() override;
  void applicationWillTerminate() override;
  void updateMonitoring();

  // --- activation pipeline (pipeline.cpp) ---
  void synchronize(const platform::RunningApplication& application);
  void activationAttempt(std::int64_t generation, const platform::RunningApplication& application,
                         const std::string& bundleID);
  void applyRule(const std::string& bundleID, const std::string& name, std::int64_t generation);
  void pollFrontmost();
  void activated(const platform::Notification& notification);
  void woke();
  void toggleEnabled();
  void checkboxChanged();

  // --- status line and configuration changes (status_line.cpp) ---
  void updateStatus();
  std::string sourceDisplayName(Mode mode) const;
  void configurationChanged();
  // recentOutcome while its switch is still in effect, else the waiting text.
  std::string outcomeInEffect();

  // --- status item and menu (ui/status_menu.cpp) ---
  void rebuildMenu();
  void showSettings();
  void showAbout();
  void quit();
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override;

  // --- settings window (ui/settings_window.cpp) ---
  void buildSettingsWindow();
  void showSettingsWindow();
  void refreshSourcePickers();
  void refreshRules();
  void updateRuleButtons();
  void refreshClicked();
  // The enabled sources changed outside the program, or the service came or
  // went: the pickers and the status line show it as the refresh button would.
  void enabledSourcesChanged();

  // --- rule editing (ui/rule_editing.cpp) ---
  long numberOfRowsInTableView(platform::TableView& tableView) override;
  std::shared_ptr<platform::View> tableViewViewForTableColumnRow(platform::TableView& tableView,
                                                                 const platform::TableColumn* column,
                                                                 long row) override;
  void tableViewSelectionDidChange() override;
  void sourcesChanged();
  void addApp();
  void addChosenApplications(platform::ModalResponse response, const std::shared_ptr<platform::OpenPanel>& panel);
  void changeRule();
  void removeRule();
  Mode selectedMode() const;
  // The selected row when it is a rule.
  std::optional<std::size_t> selectedRuleIndex() const;
  // After an edit of the rules: save, then show them.
  void rulesEdited();

  // --- scripted runs (main/integration_run.cpp, main/minimized_regression_run.cpp, main/scripted_run.cpp) ---
  void runIntegrationTest();
  void runMinimizedRegression();
  struct RegressionRun;
  void runRegressionStep(const std::shared_ptr<RegressionRun>& run, std::size_t index);
  void injectLateOverride(const std::shared_ptr<RegressionRun>& run, std::size_t index);
  void checkRegressionStep(const std::shared_ptr<RegressionRun>& run, std::size_t index);
  void checkRapidSwitch(const std::shared_ptr<RegressionRun>& run);
  void checkPausedDoesNotSwitch(const std::shared_ptr<RegressionRun>& run);
  void writeRegressionReport(const std::shared_ptr<RegressionRun>& run);

  // The status the process ends with once the application has terminated:
  // non-zero when a scripted run could not take place or write its report.
  int exitStatus() const { return exitStatus_; }

  std::weak_ptr<AppDelegate> weakSelf();

 private:
  struct RefreshContext {
    std::int64_t generation;
    std::string bundleID;
    std::string name;
    Mode mode;
    std::string sourceID;
  };
  void refreshFinished(const RefreshContext& context, const platform::Result<void>& result);
  // Keeps stored bytes that do not decode before the first save replaces them.
  void preserveUnreadableConfiguration();
  void terminateWithStatus(int status);
  // Scripted runs: stop with status 1 and the reason when no report could be
  // written; write the report and stop with 0, or with 1 and the error.
  bool stopUnlessReportable();
  void finishWithReport(const nlohmann::json& report, const char* fileName);
  // While a scripted run drives the desktop: what ending now must undo.
  void interruptibleRun(const char* reportFileName, std::function<void()> restore);
  bool storedConfigurationUnreadable_ = false;
  int exitStatus_ = 0;
  std::function<void()> undoInterruptedRun_;
};

}  // namespace velquin
