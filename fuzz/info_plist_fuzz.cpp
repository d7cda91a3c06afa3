// An application's Info.plist as the bundle stand-in reads it (XML or binary):
// any bytes give either no bundle or one whose keys answer consistently.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/foundation/bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto bundle = platform::Bundle::fromInfoPlist(bytes, "/Applications/Fuzzed.app");
  if (!bundle) return 0;
  FUZZ_CHECK(bundle->bundleURL() == "/Applications/Fuzzed.app", "the bundle keeps its path");
  // The keys the rule editor reads for an application the user adds.
  for (const char* key : {"CFBundleIdentifier", "CFBundleDisplayName", "CFBundleName", "CFBundleShortVersionString"}) {
    auto text = bundle->stringForInfoDictionaryKey(key);
    FUZZ_CHECK(!text || bundle->hasInfoDictionaryKey(key), "a key with a string value is present");
  }
  FUZZ_CHECK(bundle->bundleIdentifier() == bundle->stringForInfoDictionaryKey("CFBundleIdentifier"),
             "the bundle identifier is the CFBundleIdentifier string");
  platform::Bundle copy = *bundle;
  FUZZ_CHECK(copy.bundleIdentifier() == bundle->bundleIdentifier(), "a copy answers the same");
  return 0;
}
