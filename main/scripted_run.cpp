// What both scripted runs share: their applications, their report and how they end.
#include "main/scripted_run.h"

#include <iostream>

#include "main/report_file.h"
#include "switching/app_delegate.h"

namespace velquin {

std::optional<platform::RunningApplication> firstRunning(const std::string& bundleID) {
  auto running = platform::RunningApplication::runningApplicationsWithBundleIdentifier(bundleID);
  if (running.empty()) return std::nullopt;
  return running.front();
}

// Settings are put back first, then the report is deleted. The file name is kept as a bare
// pointer, so it must outlive the stored function, as a string constant does.
void AppDelegate::interruptibleRun(const char* reportFileName, std::function<void()> restore) {
  undoInterruptedRun_ = [reportFileName, restore = std::move(restore)] {
    restore();
    removeReport(reportFileName);
  };
}

void AppDelegate::terminateWithStatus(int status) {
  // Cleared before terminate is called, so that nothing on the way out can delete a report just
  // written.
  undoInterruptedRun_ = nullptr;  // the run has ended on its own
  exitStatus_ = status;
  platform::Application::sharedApplication().terminate();
}

// On false, termination is already requested and the caller must return at once.
bool AppDelegate::stopUnlessReportable() {
  if (auto directory = reportDirectory(); !directory) {
    std::cout << directory.error().description() << std::endl;
    terminateWithStatus(1);
    return false;
  }
  return true;
}

void AppDelegate::finishWithReport(const nlohmann::json& report, const char* fileName) {
  if (auto written = writeReport(report, fileName); !written) {
    std::cout << written.error().description() << std::endl;
    terminateWithStatus(1);
    return;
  }
  // Status 0 means that the report was written; whether the checks passed is told only by its
  // contents.
  terminateWithStatus(0);
}

}  // namespace velquin
