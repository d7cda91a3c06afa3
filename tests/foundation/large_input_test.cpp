// Input at the edges of the bundle and defaults stand-ins: Info.plists of many
// megabytes and one libplist cannot be asked about freely, and defaults values
// of many megabytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/home.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string xmlPlist(const std::string& displayName) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>com.example.Large</string>"
         "<key>CFBundleDisplayName</key><string>" +
         displayName + "</string></dict></plist>";
}

class LargeInputTest : public ::testing::Test {
 protected:
  velquin::testing::TemporaryHome home;
  fs::path infoPlist(const std::string& app) {
    fs::path contents = home.path() / (app + ".app") / "Contents";
    fs::create_directories(contents);
    return contents / "Info.plist";
  }
};

TEST_F(LargeInputTest, InfoPlistsOfManyMegabytes) {
  // Just under the limit: read whole, the long value intact.
  const std::string name(Bundle::kMaxInfoPlistBytes - 1024, 'N');
  std::ofstream(infoPlist("Under"), std::ios::binary) << xmlPlist(name);
  auto under = Bundle::initWithURL(home.path() / "Under.app");
  ASSERT_TRUE(under);
  EXPECT_EQ(under->bundleIdentifier(), "com.example.Large");
  EXPECT_TRUE(under->stringForInfoDictionaryKey("CFBundleDisplayName") == name);

  // 256 MB (a sparse file): refused from its size, like any unreadable bundle.
  const fs::path huge = infoPlist("Huge");
  std::ofstream(huge, std::ios::binary) << xmlPlist("Huge");
  ASSERT_EQ(::truncate(huge.c_str(), 256 << 20), 0);
  EXPECT_FALSE(Bundle::initWithURL(home.path() / "Huge.app"));
  EXPECT_FALSE(Bundle::fromInfoPlist(std::string((Bundle::kMaxInfoPlistBytes) + 1, ' ')));
}

TEST_F(LargeInputTest, AKeyWithANulByteInABinaryInfoPlistDoesNotStopTheProcess) {
  // {"CFBundleIdentifier\0x": "com.example.Null", "CFBundleName": "Null"} as
  // a binary property list; asking libplist for that key's text aborts.
  const unsigned char bytes[] = {
      0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd2, 0x01, 0x02, 0x03, 0x04, 0x5f, 0x10, 0x14, 0x43, 0x46,
      0x42, 0x75, 0x6e, 0x64, 0x6c, 0x65, 0x49, 0x64, 0x65, 0x6e, 0x74, 0x69, 0x66, 0x69, 0x65, 0x72, 0x00, 0x78,
      0x5c, 0x43, 0x46, 0x42, 0x75, 0x6e, 0x64, 0x6c, 0x65, 0x4e, 0x61, 0x6d, 0x65, 0x5f, 0x10, 0x10, 0x63, 0x6f,
      0x6d, 0x2e, 0x65, 0x78, 0x61, 0x6d, 0x70, 0x6c, 0x65, 0x2e, 0x4e, 0x75, 0x6c, 0x6c, 0x54, 0x4e, 0x75, 0x6c,
      0x6c, 0x08, 0x0d, 0x24, 0x31, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x49};
  std::ofstream(infoPlist("Null"), std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  auto bundle = Bundle::initWithURL(home.path() / "Null.app");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleName"), "Null");
  EXPECT_FALSE(bundle->hasInfoDictionaryKey("CFBundleDisplayName"));
}

TEST_F(LargeInputTest, ADefaultsValueOfManyMegabytesIsKeptWhole) {
  auto defaults = UserDefaults::initWithSuiteName("Velquin.tests.large");
  Data value(12 << 20);
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  ASSERT_TRUE(defaults->setData(value, "configuration.v1"));
  ASSERT_TRUE(defaults->setString(std::string(4 << 20, 's'), "text"));
  auto fresh = UserDefaults::initWithSuiteName("Velquin.tests.large");
  EXPECT_TRUE(fresh->dataForKey("configuration.v1") == value);
  EXPECT_EQ(fresh->stringForKey("text")->size(), 4u << 20);
  // Replaced whole by a small value.
  ASSERT_TRUE(defaults->setData({1, 2, 3}, "configuration.v1"));
  EXPECT_TRUE(fresh->dataForKey("configuration.v1") == Data({1, 2, 3}));
}

}  // namespace
}  // namespace platform
