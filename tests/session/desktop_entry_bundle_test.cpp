// Applications chosen in the open panel are desktop entries in the real
// session: the identifier is the desktop-entry id, the names come from the
// localized and the plain Name; what is not an application entry is no
// bundle.
#include <gtest/gtest.h>

#include <tuple>
#include <stdlib.h>

#include "platform/foundation/bundle.h"
#include "tests/support/home.h"

namespace velquin::testing {
namespace {

class DesktopEntryBundleTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LANGUAGE", "zh_CN", 1); }
  void TearDown() override { unsetenv("LANGUAGE"); }

  std::filesystem::path entry(const std::filesystem::path& relative, const std::string& contents) {
    const auto path = home_.dataHome() / "applications" / relative;
    writeFile(path, contents);
    return path;
  }
  TemporaryHome home_;
};

TEST_F(DesktopEntryBundleTest, AnApplicationEntryGivesItsIdAndNames) {
  struct Case {
    std::filesystem::path file;
    std::string contents;
    std::string id;
    std::optional<std::string> displayName;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"org.example.Notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\nName[zh_CN]=笔记\nExec=true\n",
       "org.example.Notes.desktop", "笔记", "Notes"},
      {"Plain.desktop", "[Desktop Entry]\nType=Application\nName=Plain\nExec=true\n", "Plain.desktop", "Plain", "Plain"},
      // No Name: the caller falls back to the file name.
      {"Nameless.desktop", "[Desktop Entry]\nType=Application\nExec=true\n", "Nameless.desktop", std::nullopt, std::nullopt},
      // In a subfolder: the id joins the folders with "-".
      {"vendor/tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nExec=true\n", "vendor-tool.desktop", "Tool",
       "Tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    auto bundle = platform::Bundle::initWithURL(entry(c.file, c.contents));
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->bundleIdentifier(), c.id);
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleDisplayName"), c.displayName);
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleName"), c.name);
  }
}

TEST_F(DesktopEntryBundleTest, WhatIsNotAnApplicationEntryIsNoBundle) {
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {"Hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nExec=true\nHidden=true\n"},
      {"Link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org/\n"},
      {"Broken.desktop", "not a key file at all\n"},
      {"NoGroup.desktop", "[Something Else]\nType=Application\nName=X\n"},
      {"notes.txt", "[Desktop Entry]\nType=Application\nName=Text\nExec=true\n"},
  };
  for (const auto& [file, contents] : cases) {
    SCOPED_TRACE(file.string());
    EXPECT_FALSE(platform::Bundle::initWithURL(entry(file, contents)).has_value());
  }
  EXPECT_FALSE(platform::Bundle::initWithURL(home_.path() / "missing.desktop").has_value());
  EXPECT_FALSE(platform::Bundle::initWithURL(home_.dataHome() / "applications").has_value());
}

// A chosen entry that cannot be added is named with the reason, in the
// user's words; a program identifier and a launchable entry can be added.
TEST_F(DesktopEntryBundleTest, SaysWhyAChosenEntryCannotBeAdded) {
  setenv("XDG_CURRENT_DESKTOP", "Openbox", 1);  // read once, at GLib's first use of it
  const std::string app = "[Desktop Entry]\nType=Application\nExec=true\nName=X\n";
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {"shown.desktop", app + "OnlyShowIn=Openbox;\nTryExec=sh\n", std::nullopt},
      {"menuless.desktop", app + "NoDisplay=true\n", "“menuless.desktop”不在应用菜单中（NoDisplay=true）"},
      {"gone.desktop", app + "Hidden=true\n", "“gone.desktop”已被删除（Hidden=true）"},
      {"kde-only.desktop", app + "OnlyShowIn=KDE;\n", "“kde-only.desktop”不在当前桌面显示（OnlyShowIn/NotShowIn）"},
      {"not-here.desktop", app + "NotShowIn=GNOME;Openbox;\n",
       "“not-here.desktop”不在当前桌面显示（OnlyShowIn/NotShowIn）"},
      {"uninstalled.desktop", app + "TryExec=/nonexistent/program\n",
       "“uninstalled.desktop”的程序未安装（TryExec=/nonexistent/program）"},
      {"service.desktop", "[Desktop Entry]\nType=Service\nName=S\n", "“service.desktop”不是应用（Type=Service）"},
      {"broken.desktop", "not a key file\n", "“broken.desktop”无法读取，或不是桌面文件"},
      {"notes.txt", app, "“notes.txt”不是桌面文件"},
  };
  for (const auto& [file, contents, why] : cases)
    EXPECT_EQ(platform::Bundle::whyNotAddable(entry(file, contents)), why) << file;
  EXPECT_EQ(platform::Bundle::whyNotAddable("wmclass:Zenity"), std::nullopt);
  EXPECT_EQ(platform::Bundle::whyNotAddable(home_.path() / "missing.desktop"),
            "“missing.desktop”无法读取，或不是桌面文件");
}

// A program identifier opens as a bundle named by it.
TEST_F(DesktopEntryBundleTest, AProgramIdentifierIsABundleNamedByIt) {
  for (const auto& [id, name] : {std::pair<std::string, std::string>{"wmclass:Zenity", "Zenity"}, {"exec:run.sh", "run.sh"}}) {
    auto bundle = platform::Bundle::initWithURL(id);
    ASSERT_TRUE(bundle.has_value()) << id;
    EXPECT_EQ(bundle->bundleIdentifier(), id);
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleName"), name);
  }
  EXPECT_FALSE(platform::Bundle::initWithURL("wmclass:").has_value());
  EXPECT_FALSE(platform::Bundle::initWithURL("wmclass:a/b").has_value());
}

// The entries the program installs for itself are application entries the
// desktop can read.
TEST_F(DesktopEntryBundleTest, TheProgramsOwnEntriesAreApplicationEntries) {
  for (const char* file : {VELQUIN_DESKTOP_ENTRY, VELQUIN_AUTOSTART_ENTRY}) {
    SCOPED_TRACE(file);
    auto bundle = platform::Bundle::initWithURL(file);
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->bundleIdentifier(), "org.velquin.Velquin.desktop");
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleName"), "Velquin");
  }
}

}  // namespace
}  // namespace velquin::testing
