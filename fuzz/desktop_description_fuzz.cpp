// The optional desktop description file: any text gives either a clear error
// or a description whose front application and current source are its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/desktop/desktop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto description = platform::DesktopDescription::fromJSON(text);
  if (!description) {
    FUZZ_CHECK(!description.error().localizedDescription.empty(), "a malformed description says what is wrong");
    return 0;
  }
  if (description->frontPID) {
    const auto& apps = description->applications;
    FUZZ_CHECK(std::any_of(apps.begin(), apps.end(), [&](const auto& app) { return app.pid == *description->frontPID; }),
               "the front application is one of the applications");
  }
  if (!description->currentSourceID.empty()) {
    const auto& sources = description->inputSources;
    FUZZ_CHECK(std::any_of(sources.begin(), sources.end(),
                           [&](const auto& source) { return source.id == description->currentSourceID; }),
               "the current source is one of the sources");
  }

  // A desktop made from it: this program is among its applications and the
  // current source, when there is one, is installed.
  platform::Desktop& desktop = platform::Desktop::installForTesting(*description);
  FUZZ_CHECK(desktop.application(desktop.ownPID()).has_value(), "this program runs on the desktop");
  FUZZ_CHECK(desktop.runningApplications().size() == description->applications.size() + 1,
             "every described application runs");
  if (auto current = desktop.currentInputSource()) {
    const auto& sources = desktop.inputSources();
    FUZZ_CHECK(std::find(sources.begin(), sources.end(), current) != sources.end(), "the current source is installed");
  }
  return 0;
}
