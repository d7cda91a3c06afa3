// Which desktop entry a window belongs to, in the documented order, against
// entries written for the test and read through GLib.
#include "platform/session/workspace/desktop_entries.h"
#include "platform/session/workspace/process_name.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <thread>

namespace {

using platform::session::resolveApplication;
using platform::session::WindowIdentity;
using platform::session::launchableApplications;

// The entries are written once for the whole suite and then only read. The process test adds its
// scripts to the same folder, outside "applications", so they never count as entries.
class DesktopEntriesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GLib reads these once, at its first use in the process.
    char pattern[] = "/tmp/velquin-entries-XXXXXX";
    dir = mkdtemp(pattern);
    std::filesystem::create_directories(dir / "applications");
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    // A folder that is never created. Left unset, this would default to the system's data folders,
    // and their entries would break the exact list of ids expected below.
    setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
    setenv("LANGUAGE", "zh_CN", 1);
    setenv("XDG_CURRENT_DESKTOP", "Openbox", 1);
    entry("org.example.Editor.desktop", "Name=Editor\nName[zh_CN]=编辑器\n");
    // The class differs from the file name, so a window matched by "MailWindow" can only have been
    // matched through StartupWMClass.
    entry("mail.desktop", "Name=Mail\nStartupWMClass=MailWindow\n");
    entry("Chat.desktop", "Name=Chat\n");
    // Its StartupWMClass matches the window class "Gone", so only Hidden=true makes that case fall
    // through to "wmclass:Gone".
    entry("gone.desktop", "Name=Gone\nHidden=true\nStartupWMClass=Gone\n");
    // What the chooser offers and leaves out.
    entry("org.example.Shown.desktop",
          "Name=Shown\nName[zh_CN]=显示\nGenericName=Viewer\nGenericName[zh_CN]=查看器\nKeywords=look;see;\n"
          "Icon=utilities-terminal\nOnlyShowIn=Openbox;\nTryExec=sh\n");
    entry("menuless.desktop", "Name=Menuless\nNoDisplay=true\n");
    entry("kde-only.desktop", "Name=KDE only\nOnlyShowIn=KDE;\n");
    // Openbox comes second, so the whole NotShowIn list has to be searched, not just its first
    // name.
    entry("not-here.desktop", "Name=Not here\nNotShowIn=GNOME;Openbox;\n");
    entry("uninstalled.desktop", "Name=Uninstalled\nTryExec=/nonexistent/program\n");
    // Written without entry(), which would put Type=Application first.
    std::ofstream(dir / "applications" / "service.desktop") << "[Desktop Entry]\nType=Service\nName=Service\n";
    std::ofstream(dir / "applications" / "link.desktop") << "[Desktop Entry]\nType=Link\nName=Link\nURL=x\n";
    // An ofstream creates no folders: without this the next entry would silently not be written.
    std::filesystem::create_directories(dir / "applications" / "vendor");
    entry("vendor/tool.desktop", "Name=Vendor tool\n");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

  static void entry(const std::string& id, const std::string& fields) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(dir / "applications" / id) << "[Desktop Entry]\nType=Application\nExec=true\n" << fields;
  }

  static inline std::filesystem::path dir;
};

TEST_F(DesktopEntriesTest, ResolvesInTheDocumentedOrder) {
  // The window's fields are, in order: GTK application id, KDE desktop file, instance, class,
  // executable.
  struct Case {
    const char* what;
    WindowIdentity window;
    std::optional<std::string> id, name;
  };
  // Cases carry rivals to show precedence: the first also names "mail" and "MailWindow", so it
  // would resolve to Mail if the GTK id were not tried first.
  const Case cases[] = {
      {"the GTK application id comes first, with the entry's localized name",
       {"org.example.Editor", "mail", "mailwindow", "MailWindow", std::nullopt}, "org.example.Editor.desktop", "编辑器"},
      {"a GTK application id without an installed entry is still its id",
       {"org.example.Missing", std::nullopt, "x", "X", std::nullopt}, "org.example.Missing.desktop", "X"},
      {"then the KDE desktop file, with or without its suffix",
       {std::nullopt, "mail.desktop", "other", "Other", std::nullopt}, "mail.desktop", "Mail"},
      {"then StartupWMClass against the class", {std::nullopt, std::nullopt, "x", "MailWindow", std::nullopt}, "mail.desktop",
       "Mail"},
      {"or the instance", {std::nullopt, std::nullopt, "MailWindow", "Y", std::nullopt}, "mail.desktop", "Mail"},
      {"then the file name, exactly", {std::nullopt, std::nullopt, "chat", "Chat", std::nullopt}, "Chat.desktop", "Chat"},
      {"or ignoring case", {std::nullopt, std::nullopt, "chat", "CHAT", std::nullopt}, "Chat.desktop", "Chat"},
      {"a hidden entry is not installed", {std::nullopt, std::nullopt, "gone", "Gone", std::nullopt}, "wmclass:Gone",
       "Gone"},
      {"no entry: the class is the program's identifier and name",
       {std::nullopt, std::nullopt, "tool", "Tool", "tool-bin"}, "wmclass:Tool", "Tool"},
      {"no class: the executable's name", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "run.sh"},
       "exec:run.sh", "run.sh"},
      {"an empty class counts as none", {std::nullopt, std::nullopt, "", "", "run.sh"}, "exec:run.sh", "run.sh"},
      {"nothing at all", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto resolved = resolveApplication(c.window);
    EXPECT_EQ(resolved.desktopEntryId, c.id);
    EXPECT_EQ(resolved.localizedName, c.name);
  }
}

TEST_F(DesktopEntriesTest, OffersOnlyWhatAUserCanLaunchHere) {
  std::map<std::string, platform::session::LaunchableApplication> offered;
  // Keying by id makes the comparison independent of the order returned. The map sorts by byte, so
  // "Chat.desktop" comes before "mail.desktop".
  for (auto& app : launchableApplications()) offered[app.id] = app;
  std::vector<std::string> ids;
  for (const auto& [id, app] : offered) ids.push_back(id);
  // Hidden, NoDisplay, another desktop's, TryExec missing, not an
  // application: left out. A sub-folder's entry has the folder in its id.
  EXPECT_EQ(ids, (std::vector<std::string>{"Chat.desktop", "mail.desktop", "org.example.Editor.desktop",
                                           "org.example.Shown.desktop", "vendor-tool.desktop"}));
  // If the entry is missing, operator[] inserts an empty one, and the checks below fail instead of
  // crashing.
  const auto& shown = offered["org.example.Shown.desktop"];
  EXPECT_EQ(shown.name, "显示");
  EXPECT_EQ(shown.genericName, "查看器");
  // The closing semicolon of "look;see;" must not yield a third, empty keyword.
  EXPECT_EQ(shown.keywords, (std::vector<std::string>{"look", "see"}));
  EXPECT_EQ(shown.icon, "utilities-terminal");
  EXPECT_EQ(shown.path, (dir / "applications" / "org.example.Shown.desktop").string());
}

// The program's name of a real process: the executable's, or the script's
// an interpreter runs, whole even past the kernel's 15 bytes.
TEST_F(DesktopEntriesTest, NamesAProcessAfterItsProgram) {
  const auto script = [](const std::string& name) {
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
    // Without the execute permission execv would fail and the child would exit at once.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  };
  // Cut to 15 bytes, the long script name would read "a-rather-long-s".
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/bin/sleep", "30"}, "sleep"},
      {{script("a-rather-long-script-name.sh")}, "a-rather-long-script-name.sh"},
      {{script("short.sh")}, "short.sh"},
  };
  for (const auto& [command, name] : cases) {
    SCOPED_TRACE(name);
    const pid_t child = fork();
    if (child == 0) {
      std::vector<char*> argv;
      for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails; _exit keeps the child from running the exit handlers it
      // inherited from the test program.
      _exit(127);
    }
    // A failed fork gives -1, and kill(-1) below would signal every process this user may signal,
    // so the test must stop here.
    ASSERT_GT(child, 0);
    // Until its exec, the child is this test program.
    std::optional<std::string> named;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls until the name matches or five seconds pass; the last value read is what gets checked.
    while ((named = platform::session::executableNameOf(child)) != name && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    EXPECT_EQ(named, name);
    // The script loops forever and the sleep lasts 30 seconds, so the child is killed, then reaped
    // so that no zombie remains.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  // Above the highest pid Linux hands out, so no such process can exist: the answer is no name,
  // not an empty one.
  EXPECT_EQ(platform::session::executableNameOf(999999999), std::nullopt);
}

}  // namespace
