// Standard directories, file writing and UUIDs.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "platform/foundation/file_manager.h"
#include "platform/foundation/uuid.h"
#include "tests/support/home.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that bytes compare exactly; a file that cannot be opened yields an empty
// string.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(XdgDirectoryTest, VariableWhenAbsoluteElseUnderHome) {
  velquin::testing::TemporaryHome home;
  EXPECT_EQ(xdgDirectory(XdgDirectory::Config), home.configHome());
  EXPECT_EQ(FileManager::defaultManager().applicationSupportDirectory(), home.dataHome());
  struct Case {
    XdgDirectory which;
    const char* variable;
    const char* fallback;
  } cases[] = {{XdgDirectory::Config, "XDG_CONFIG_HOME", ".config"},
               {XdgDirectory::State, "XDG_STATE_HOME", ".local/state"},
               {XdgDirectory::Data, "XDG_DATA_HOME", ".local/share"}};
  for (const auto& c : cases) {
    // Each variable is tried absolute, relative and unset. A relative value counts as unset:
    // "relative/dir" for XDG_CONFIG_HOME still gives .config under the home.
    setenv(c.variable, "/abs/dir", 1);
    EXPECT_EQ(xdgDirectory(c.which), fs::path("/abs/dir"));
    setenv(c.variable, "relative/dir", 1);
    EXPECT_EQ(xdgDirectory(c.which), home.path() / c.fallback);
    unsetenv(c.variable);
    EXPECT_EQ(xdgDirectory(c.which), home.path() / c.fallback);
  }
  // The loop has already unset XDG_DATA_HOME, so without HOME no base is left and the lookup must
  // fail instead of returning a relative path.
  unsetenv("HOME");
  EXPECT_FALSE(xdgDirectory(XdgDirectory::Data));
}

TEST(FileManagerTest, CreateDirectoryAndWriteAtomically) {
  velquin::testing::TemporaryHome home;
  auto& files = FileManager::defaultManager();
  fs::path deep = home.dataHome() / "a/b/c";
  // Without the second argument set, only the last component may be created, and here "a" and
  // "a/b" are missing too.
  EXPECT_FALSE(files.createDirectory(deep, false)) << "parents missing";
  ASSERT_TRUE(files.createDirectory(deep, true));
  EXPECT_TRUE(files.createDirectory(deep, true)) << "already there";
  EXPECT_TRUE(files.createDirectory(deep, false)) << "already there";

  fs::path report = deep / "Velquin-integration.json";
  ASSERT_TRUE(files.writeData({'{', '1', '}'}, report));
  // The second write is shorter than the first, so contents of exactly "{}" show that the file was
  // replaced and no byte of "{1}" remains.
  ASSERT_TRUE(writeFileAtomically(report, {'{', '}'}));
  EXPECT_EQ(contents(report), "{}");
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1) << "no temporary left";

  // A regular file in the place of a parent folder makes both calls below fail with "Not a
  // directory", whatever the user's permissions.
  std::ofstream(home.path() / "file") << "x";
  auto blocked = files.createDirectory(home.path() / "file/sub", true);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().localizedDescription, "无法创建文件夹 " + (home.path() / "file/sub").string() + "：Not a directory");
  auto unwritable = writeFileAtomically(home.path() / "file/report.json", {'x'});
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().domain, "NSCocoaErrorDomain");
  EXPECT_EQ(unwritable.error().localizedDescription,
            "无法写入文件 " + (home.path() / "file/report.json").string() + "：Not a directory");
  // Renaming onto a folder fails after the temporary was made: it is removed.
  fs::create_directories(deep / "folder.json/inner");
  EXPECT_FALSE(writeFileAtomically(deep / "folder.json", {'x'}));
  // The two entries are the report and folder.json; a leftover temporary would be a third.
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 2);
}

TEST(UuidTest, Version4UpperCaseAndUnique) {
  // The fixed 4 is the version digit, and [89AB] holds the variant, whose top two bits are 10.
  // Lower-case digits do not match, and regex_match needs the whole string to fit.
  const std::regex format("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string uuid = randomUUIDString();
    ASSERT_TRUE(std::regex_match(uuid, format)) << uuid;
    seen.insert(uuid);
  }
  // The set drops duplicates, so 1000 entries mean that no value came up twice.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace platform
