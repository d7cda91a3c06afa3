// An application's Info.plist as the bundle stand-in reads it (XML or binary):
// any bytes give either no bundle or one whose keys answer consistently, and
// the same bytes read from an .app folder on disk give the same answers. No
// bytes may crash, abort or leak.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz/fuzz_check.h"
#include "platform/foundation/bundle.h"

namespace {

namespace fs = std::filesystem;

// The keys the rule editor reads for an application the user adds.
constexpr const char* kKeys[] = {"CFBundleIdentifier", "CFBundleDisplayName", "CFBundleName",
                                 "CFBundleShortVersionString"};

fs::path folder;  // a temporary folder holding Fuzzed.app

void removeFolder() {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "velquin-fuzz-plist-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("info_plist_fuzz: mkdtemp");
    std::abort();
  }
  folder = pattern;
  std::atexit(removeFolder);
  fs::create_directories(folder / "Fuzzed.app/Contents");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto bundle = platform::Bundle::fromInfoPlist(bytes);
  if (!bundle) return 0;
  for (const char* key : kKeys) {
    FUZZ_CHECK(!bundle->stringForInfoDictionaryKey(key) || bundle->hasInfoDictionaryKey(key),
               "a key with a string value is present");
  }

  // Only accepted inputs go to disk: they are few, and the file is what the
  // rule editor actually opens.
  const fs::path app = folder / "Fuzzed.app";
  std::ofstream(app / "Contents/Info.plist", std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
  auto opened = platform::Bundle::initWithURL(app);
  FUZZ_CHECK(opened.has_value(), "the same bytes in an .app folder open");
  FUZZ_CHECK(opened->bundleURL() == app, "the bundle is the folder it was opened from");
  for (const char* key : kKeys) {
    FUZZ_CHECK(opened->stringForInfoDictionaryKey(key) == bundle->stringForInfoDictionaryKey(key),
               "the file answers as the bytes do");
    FUZZ_CHECK(opened->hasInfoDictionaryKey(key) == bundle->hasInfoDictionaryKey(key), "the file has the same keys");
  }
  return 0;
}
