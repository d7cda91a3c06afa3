// Which desktop entry a window belongs to, in the documented order, against
// entries written for the test and read through GLib.
#include "platform/session/workspace/desktop_entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

using platform::session::resolveApplication;
using platform::session::WindowIdentity;

// The folder and the environment are set up once for the suite and shared by its tests, since a
// change made per test would come after GLib had read them.
class DesktopEntriesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GLib reads these once, at its first use in the process.
    char pattern[] = "/tmp/velquin-entries-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable
    // array.
    dir = mkdtemp(pattern);
    std::filesystem::create_directories(dir / "applications");
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    // This folder is never created, so entries installed on the machine cannot match.
    setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
    setenv("LANGUAGE", "zh_CN", 1);
    entry("org.example.Editor.desktop", "Name=Editor\nName[zh_CN]=编辑器\n");
    // The class differs from the file name, so a row shows which of the two matched.
    entry("mail.desktop", "Name=Mail\nStartupWMClass=MailWindow\n");
    entry("Chat.desktop", "Name=Chat\n");
    // Its file name and its class would both match the "gone" window, which leaves Hidden=true as
    // the reason for no identifier.
    entry("gone.desktop", "Name=Gone\nHidden=true\nStartupWMClass=Gone\n");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

  // Needs `dir` set. The fields follow the shared header, so they land in the same key file group.
  static void entry(const std::string& id, const std::string& fields) {
    std::ofstream(dir / "applications" / id) << "[Desktop Entry]\nType=Application\nExec=true\n" << fields;
  }

  static inline std::filesystem::path dir;
};

TEST_F(DesktopEntriesTest, ResolvesInTheDocumentedOrder) {
  struct Case {
    const char* what;
    // Filled in this order: GTK application id, KDE desktop file, instance, class.
    WindowIdentity window;
    std::optional<std::string> id, name;
  };
  // The first row also names the mail entry in its second and fourth fields, so getting Editor
  // proves the GTK id outranks both.
  const Case cases[] = {
      {"the GTK application id comes first, with the entry's localized name",
       {"org.example.Editor", "mail", "mailwindow", "MailWindow"}, "org.example.Editor.desktop", "编辑器"},
      {"a GTK application id without an installed entry is still its id",
       {"org.example.Missing", std::nullopt, "x", "X"}, "org.example.Missing.desktop", "X"},
      {"then the KDE desktop file, with or without its suffix",
       {std::nullopt, "mail.desktop", "other", "Other"}, "mail.desktop", "Mail"},
      {"then StartupWMClass against the class", {std::nullopt, std::nullopt, "x", "MailWindow"}, "mail.desktop",
       "Mail"},
      {"or the instance", {std::nullopt, std::nullopt, "MailWindow", "Y"}, "mail.desktop", "Mail"},
      {"then the file name, exactly", {std::nullopt, std::nullopt, "chat", "Chat"}, "Chat.desktop", "Chat"},
      {"or ignoring case", {std::nullopt, std::nullopt, "chat", "CHAT"}, "Chat.desktop", "Chat"},
      {"a hidden entry is not installed", {std::nullopt, std::nullopt, "gone", "Gone"}, std::nullopt, "Gone"},
      {"no match: no identifier, the class as name", {std::nullopt, std::nullopt, "tool", "Tool"}, std::nullopt,
       "Tool"},
      {"nothing at all", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto resolved = resolveApplication(c.window);
    // An empty optional equals only another empty one, so a wrongly found identifier fails too.
    EXPECT_EQ(resolved.desktopEntryId, c.id);
    EXPECT_EQ(resolved.localizedName, c.name);
  }
}

}  // namespace
