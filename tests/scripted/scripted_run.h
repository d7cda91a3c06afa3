// Launching the controller with a scripted run on a fresh simulated desktop in
// virtual time, and reading what the run leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/store.h"
#include "platform/appkit/application.h"
#include "platform/desktop/desktop.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"
#include "switching/app_delegate.h"
#include "tests/support/default_desktop.h"
#include "tests/support/fixtures.h"

namespace velquin::testing {

inline constexpr const char* kIntegrationReport = "Velquin-integration.json";
inline constexpr const char* kRegressionReport = "Velquin-minimized-regression.json";

// One of the two runs: its option, its report and how long it takes.
struct ScriptedRun {
  const char* option;
  const char* reportFile;
  double duration;  // a little past the report step
};
inline const ScriptedRun kIntegrationRun{"--integration-test", kIntegrationReport, 5.0};
inline const ScriptedRun kRegressionRun{"--minimized-regression", kRegressionReport, 15.5};

inline std::ostream& operator<<(std::ostream& out, const ScriptedRun& run) { return out << run.option; }

class ScriptedRunTest : public FreshDesktopTest {
 protected:
  void TearDown() override {
    controller.reset();
    platform::ProcessInfo::processInfo().setArguments({"velquin"});
    FreshDesktopTest::TearDown();
  }

  // The launch the entry point makes, with these options after the program path.
  AppDelegate& launch(const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"velquin"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    platform::ProcessInfo::processInfo().setArguments(arguments);
    controller = AppDelegate::create();
    auto& application = platform::Application::sharedApplication();
    application.setDelegate(controller);
    application.finishLaunching();
    return *controller;
  }

  std::filesystem::path reportPath(const char* fileName) const { return home->dataHome() / fileName; }

  std::optional<std::string> reportText(const char* fileName) const {
    std::ifstream in(reportPath(fileName), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The report, parsed; a test failure (and null) when missing or not JSON.
  nlohmann::json report(const char* fileName) const {
    auto text = reportText(fileName);
    EXPECT_TRUE(text) << "no report " << reportPath(fileName);
    if (!text) return nullptr;
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << *text;
    return parsed;
  }

  // The configuration document as stored in the user's defaults.
  std::optional<platform::Data> storedBytes() const {
    return platform::UserDefaults::standardUserDefaults()->dataForKey(std::string(Store::key));
  }

  std::string currentSource() { return desktop().currentInputSource()->id.value_or(""); }
  std::string frontBundleID() {
    auto pid = desktop().frontPID();
    if (!pid) return "";
    auto app = desktop().application(*pid);
    return app && app->bundleID ? *app->bundleID : "";
  }
  platform::pid_type pidOf(const std::string& bundleID) {
    for (const auto& app : desktop().runningApplications())
      if (app.bundleID == bundleID) return app.pid;
    ADD_FAILURE() << bundleID << " is not running";
    return 0;
  }
  bool terminated() const { return platform::Application::sharedApplication().isTerminated(); }

  // The default desktop without the applications named.
  static platform::DesktopDescription defaultDesktopWithout(const std::vector<std::string>& bundleIDs) {
    auto description = platform::DesktopDescription::embeddedDefault();
    std::erase_if(description.applications, [&](const platform::ApplicationDescription& app) {
      return app.bundleID && std::find(bundleIDs.begin(), bundleIDs.end(), *app.bundleID) != bundleIDs.end();
    });
    bool frontLeft = std::any_of(description.applications.begin(), description.applications.end(),
                                 [&](const auto& app) { return description.frontPID == app.pid; });
    if (!frontLeft) description.frontPID.reset();
    return description;
  }

  // When each application other than this program was brought to the front,
  // from now on; with `fromThisProgram` false, not the refreshes' hand-backs
  // (which take the focus from this program).
  struct Landing {
    double at;
    std::string bundleID;
  };
  std::vector<Landing>& recordScriptedActivations(bool fromThisProgram = false) {
    desktop().setObserver([this, fromThisProgram](const platform::Desktop::Observation& o) {
      const auto own = desktop().ownPID();
      if (o.kind != platform::Desktop::Observation::Kind::activation || o.pid == own) return;
      if (!fromThisProgram && o.previousFront == own) return;
      auto app = desktop().application(o.pid);
      landings.push_back({platform::MainQueue::main().now(), app ? app->bundleID.value_or("") : ""});
    });
    return landings;
  }
  // Whether the report exists `at` seconds into the run (virtual time runs on to there).
  bool reportExistsAt(const char* fileName, double at) {
    advance(at - platform::MainQueue::main().now());
    return std::filesystem::exists(reportPath(fileName));
  }

  std::shared_ptr<AppDelegate> controller;
  std::vector<Landing> landings;
};

}  // namespace velquin::testing
