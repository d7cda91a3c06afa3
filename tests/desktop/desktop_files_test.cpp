// The desktop description file and the system state file: what separate runs
// of the program see of one machine.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <functional>


#include "platform/desktop/desktop.h"
#include "platform/dispatch/dispatch.h"
#include "platform/tis/text_input_sources.h"
#include "tests/support/default_desktop.h"
#include "tests/support/fixtures.h"

namespace {

using namespace velquin::testing;  // the default desktop's identifiers

namespace fs = std::filesystem;
using platform::Desktop;
using ::testing::HasSubstr;

// Returns bare file names, not paths, so a caller joins them to the folder again before reading. A
// missing folder gives an empty list. Sorting is needed because directory iteration has no fixed
// order, and the tests compare by position.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (fs::exists(folder))
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  return files;
}

// Each test writes files into the temporary home, loads them, then looks at the result through
// Desktop::shared(). The helpers ask for the shared desktop on each call, so after another load
// they answer for the new one.
class DesktopFilesTest : public velquin::testing::FreshDesktopTest {
 protected:
  // Stands for the start of a run. A failed load is reported with its message but does not stop
  // the test, as a fatal assertion cannot be used in a function that returns a value. Tests that
  // expect an error call loadFromEnvironment() themselves.
  Desktop& load() {
    auto loaded = Desktop::loadFromEnvironment();
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().localizedDescription);
    return Desktop::shared();
  }
  // Gives null for an unknown id, and the tests dereference the result unchecked, so pass only ids
  // the loaded desktop has. Sources without an id compare unequal and are passed over.
  platform::TISInputSourceRef source(const std::string& id) {
    for (const auto& s : Desktop::shared().inputSources())
      if (s->id == id) return s;
    return nullptr;
  }
  std::string currentID() { return Desktop::shared().currentInputSource()->id.value_or(""); }
  fs::path stateFolder() { return home->stateHome() / "velquin"; }
};

TEST_F(DesktopFilesTest, PathsFollowTheXdgDirectories) {
  EXPECT_EQ(Desktop::stateFilePath(), home->stateHome() / "velquin/system.json");
  EXPECT_EQ(Desktop::descriptionFilePath(), home->configHome() / "velquin/desktop.json");
}

TEST_F(DesktopFilesTest, TheSystemStateCarriesOverToTheNextRun) {
  load();
  EXPECT_FALSE(fs::exists(Desktop::stateFilePath())) << "nothing is written before something changes";
  // The two changes take different routes, one through the system call and one directly on the
  // desktop. Both have to be in the file for the second load to show them.
  ASSERT_EQ(platform::TISSelectInputSource(source(kSimplified)), 0);
  Desktop::shared().setInputSourceEnabled(kZhuyin, true);
  ASSERT_TRUE(fs::exists(Desktop::stateFilePath()));

  // Loading again in the same process plays the part of the next run: what it knows of the two
  // changes comes from the state file.
  load();
  EXPECT_EQ(currentID(), kSimplified);
  EXPECT_TRUE(source(kZhuyin)->enabled);
  std::vector<std::string> ids;
  // Sources without an id are kept as empty strings, so the count below covers them too and would
  // show one lost or doubled on the way through the file.
  for (const auto& s : Desktop::shared().inputSources()) ids.push_back(s->id.value_or(""));
  EXPECT_EQ(ids.size(), platform::DesktopDescription::embeddedDefault().inputSources.size());
  EXPECT_EQ(ids.front(), kABC) << "the system's order is kept";
  EXPECT_EQ(source(kSimplified)->localizedName, "简体拼音");
  EXPECT_EQ(source(kSimplified)->type, platform::kTISTypeKeyboardInputMode);
  EXPECT_EQ(source("com.apple.CharacterPaletteIM")->category, platform::kTISCategoryPaletteInputSource);
  EXPECT_FALSE(source("com.apple.inputmethod.SCIM")->selectCapable);

  // Applications are not system state: each run starts with the described front.
  EXPECT_EQ(Desktop::shared().application(*Desktop::shared().frontPID())->bundleID, "com.apple.Terminal");
  EXPECT_THAT(filesIn(stateFolder()), ::testing::ElementsAre("system.json")) << "no temporary file is left";
}

TEST_F(DesktopFilesTest, ADamagedStateFileIsKeptAsideAndTheDescriptionUsed) {
  // Each text breaks a different rule: syntax, top-level type, missing list, version, type of an
  // id, two current sources, invalid UTF-8, and data after a NUL. The last is built with an
  // explicit length because a plain C string would end at the NUL.
  const std::vector<std::string> damaged = {
      "{ not json",
      "[]",
      R"({"version": 1})",
      R"({"version": 2, "inputSources": []})",
      R"({"version": 1, "inputSources": [{"id": 5}]})",
      R"({"version": 1, "inputSources": [{"id": "a", "current": true}, {"id": "b", "current": true}]})",
      std::string("{\"version\": 1, \"inputSources\": [{\"id\": \"\xff\"}]}"),
      // The parser alone takes a NUL for the end of the input.
      std::string("{\"version\": 1, \"inputSources\": []}\0{\"x\": 1}", 42),
  };
  for (const std::string& text : damaged) {
    // Clears what the previous round left; otherwise its kept file and fresh state would be
    // counted below and the expected size of 1 would not hold.
    fs::remove_all(stateFolder());
    writeFile(Desktop::stateFilePath(), text);
    load();
    EXPECT_EQ(currentID(), kABC) << text;
    EXPECT_FALSE(source(kZhuyin)->enabled) << text;
    const auto files = filesIn(stateFolder());
    // Exactly one file means the damaged one was renamed rather than copied, and that loading
    // alone wrote no new state.
    ASSERT_EQ(files.size(), 1u) << text;
    EXPECT_THAT(files[0].string(), ::testing::StartsWith("system.json.damaged-")) << text;
    EXPECT_EQ(readFile(stateFolder() / files[0]), text) << "kept byte for byte";

    // The next change writes a fresh state next to the kept one.
    ASSERT_EQ(platform::TISSelectInputSource(source(kSimplified)), 0);
    EXPECT_EQ(filesIn(stateFolder()).size(), 2u) << text;
  }
}

TEST_F(DesktopFilesTest, ADescriptionFileReplacesTheEmbeddedDefault) {
  writeFile(Desktop::descriptionFilePath(), R"({
    "applications": [
      {"bundleIdentifier": "com.example.Editor", "localizedName": "Editor"},
      {"bundleIdentifier": null, "localizedName": "Helper", "front": true},
      {}
    ],
    "inputSources": [
      {"id": "com.apple.keylayout.US", "localizedName": "U.S."},
      {"id": "com.apple.inputmethod.SCIM.ITABC", "localizedName": "简体拼音", "type": "inputMode", "current": true},
      {"id": null, "category": "palette", "type": "characterPalette", "enabled": false}
    ],
    "mainScreen": null,
    "activationNotificationLatency": 0.05
  })");
  Desktop& desktop = load();
  const auto apps = desktop.runningApplications();
  // Three described applications plus the program itself, which comes last.
  ASSERT_EQ(apps.size(), 4u);
  EXPECT_EQ(apps[0].bundleID, "com.example.Editor");
  EXPECT_FALSE(apps[1].bundleID);
  // The front flag decides, not the order in the list, and an application without a bundle
  // identifier can hold it.
  EXPECT_EQ(desktop.frontPID(), apps[1].pid);
  EXPECT_FALSE(apps[2].bundleID);
  EXPECT_FALSE(apps[2].localizedName);
  EXPECT_EQ(apps[3].pid, desktop.ownPID());
  // Reads as an implication: if the pid is the program's own, the bundle identifier must be the
  // program's. Other applications pass on the first half.
  for (const auto& app : apps) EXPECT_TRUE(app.pid != desktop.ownPID() || app.bundleID == "org.velquin.Velquin");

  ASSERT_EQ(desktop.inputSources().size(), 3u);
  EXPECT_EQ(currentID(), kSimplified);
  EXPECT_EQ(desktop.effectiveSourceID(apps[1].pid), kSimplified);
  const auto& us = *desktop.inputSources()[0];
  EXPECT_EQ(us.type, platform::kTISTypeKeyboardLayout) << "defaults: a keyboard layout, enabled, select-capable";
  EXPECT_EQ(us.category, platform::kTISCategoryKeyboardInputSource);
  EXPECT_TRUE(us.enabled && us.selectCapable);
  // The opposite of the entry above, with the defaults for category and enabled overridden. A null
  // id is accepted here because the source is not marked current.
  const auto& palette = *desktop.inputSources()[2];
  EXPECT_FALSE(palette.id);
  EXPECT_EQ(palette.category, platform::kTISCategoryPaletteInputSource);
  EXPECT_FALSE(palette.enabled);
  EXPECT_FALSE(desktop.mainScreenVisibleFrame());
  EXPECT_DOUBLE_EQ(desktop.activationNotificationLatency(), 0.05);
}

TEST_F(DesktopFilesTest, ADescriptionCanAskForAHarsherWorld) {
  writeFile(Desktop::descriptionFilePath(), R"({
    "applications": [{"bundleIdentifier": "com.example.Editor", "front": true}],
    "inputSources": [{"id": "com.apple.keylayout.US", "current": true}],
    "activationNotificationJitter": 0.4, "activationRefusalChance": 0.25, "activationLag": 0.1,
    "selfActivationLag": 0.2, "mainQueueLateness": 0.05, "seed": 7
  })");
  Desktop& desktop = load();
  EXPECT_DOUBLE_EQ(desktop.harshness().notificationJitter, 0.4);
  EXPECT_DOUBLE_EQ(desktop.harshness().activationRefusalChance, 0.25);
  EXPECT_DOUBLE_EQ(desktop.harshness().activationLag, 0.1);
  EXPECT_DOUBLE_EQ(desktop.harshness().selfActivationLag, 0.2);
  // The main queue is loaded: a delayed item runs late, never early.
  auto& queue = platform::MainQueue::main();
  queue.useVirtualClock();
  // Stays at -1 if the item does not run, so the lower bound below fails instead of passing on a
  // stale time.
  double ranAt = -1;
  const double start = queue.now();
  queue.asyncAfter(0.1, [&] { ranAt = queue.now(); });
  // Must reach past the latest moment the item may run: 0.1 of delay plus up to 0.05 of lateness
  // is 0.15, and 0.2 covers it. The upper bound adds 1e-9 for floating-point rounding.
  queue.advance(0.2);
  EXPECT_GE(ranAt - start, 0.1);
  EXPECT_LE(ranAt - start, 0.15 + 1e-9);
  queue.reset();
}

// The first source in the list is disabled and must be skipped; the second gives no enabled field
// and counts as enabled by default. With no applications described, there is no front one either.
TEST_F(DesktopFilesTest, WithoutACurrentFlagTheFirstEnabledSourceIsCurrent) {
  writeFile(Desktop::descriptionFilePath(), R"({"applications": [], "inputSources": [
      {"id": "off", "enabled": false}, {"id": "on"}]})");
  Desktop& desktop = load();
  EXPECT_EQ(currentID(), "on");
  EXPECT_FALSE(desktop.frontPID());
}

TEST_F(DesktopFilesTest, AMalformedDescriptionIsAClearError) {
  struct Case {
    std::string text;
    std::string says;
  };
  // The two required fields without the surrounding braces, so a case can append one bad field and
  // close the object itself.
  const std::string minimal = R"("applications": [], "inputSources": [])";
  // The second text is a part of the expected message, not all of it. In the last case the minimal
  // object takes 40 bytes (38 plus two braces), so the NUL is byte 41, counted from 1. It is added
  // as a one-character string because a "\0" literal would append nothing.
  const Case cases[] = {
      {"{\"applications\": [", "not valid JSON: parse error at line 1"},
      {"[]", "the top level must be an object"},
      {R"({"inputSources": []})", "applications must be an array"},
      {R"({"applications": {}, "inputSources": []})", "applications must be an array"},
      {R"({"applications": []})", "inputSources must be an array"},
      {"{" + minimal + R"(, "theme": "dark"})", "the top level has an unknown field \"theme\""},
      {R"({"applications": [{"bundleID": "x"}], "inputSources": []})",
       "applications[0] has an unknown field \"bundleID\""},
      {R"({"applications": [{"front": true}, {"front": true}], "inputSources": []})",
       "applications[1] is marked front, but another application already is"},
      {R"({"applications": [{"localizedName": 3}], "inputSources": []})",
       "applications[0].localizedName must be a string or null"},
      {R"({"applications": [], "inputSources": [{"id": "a"}, {"enabled": "yes"}]})",
       "inputSources[1].enabled must be true or false"},
      {R"({"applications": [], "inputSources": [{"type": "layout"}]})",
       "inputSources[0].type must be one of \"keyboardLayout\", \"inputMethod\""},
      {R"({"applications": [], "inputSources": [{"category": "keys"}]})", "inputSources[0].category must be one of"},
      {R"({"applications": [], "inputSources": [{"current": true}]})",
       "inputSources[0] is marked current but has no id"},
      {R"({"applications": [], "inputSources": [{"id": "a", "current": true}, {"id": "b", "current": true}]})",
       "inputSources[1] is marked current, but so is inputSources[0]"},
      {"{" + minimal + R"(, "mainScreen": {"x": 0, "y": 0, "width": 10}})", "mainScreen.height must be a number"},
      {"{" + minimal + R"(, "activationNotificationLatency": -1})", "activationNotificationLatency must be"},
      {"{" + minimal + R"(, "activationRefusalChance": 1.5})", "activationRefusalChance must be a number from 0 to 1"},
      {"{" + minimal + R"(, "selfActivationLag": "slow"})", "selfActivationLag must be a number of seconds"},
      {"{" + minimal + R"(, "seed": -3})", "seed must be a whole number"},
      {std::string("{\"applications\": [{\"localizedName\": \"\xc3\"}], \"inputSources\": []}"), "not valid JSON"},
      {"{" + minimal + "}" + std::string(1, '\0') + "{\"applications\": 5}", "not valid JSON: a NUL byte at byte 41"},
  };
  for (const Case& c : cases) {
    writeFile(Desktop::descriptionFilePath(), c.text);
    auto loaded = Desktop::loadFromEnvironment();
    // Has to be fatal, since the lines below read the error, which exists only after a failed
    // load.
    ASSERT_FALSE(loaded) << c.text;
    EXPECT_THAT(loaded.error().localizedDescription, HasSubstr(Desktop::descriptionFilePath().string())) << c.text;
    EXPECT_THAT(loaded.error().localizedDescription, HasSubstr(c.says)) << c.text;
    // Code 1 marks contents that were read but rejected; the next test expects 2 for a file that
    // is not read as a description at all.
    EXPECT_EQ(loaded.error().code, 1);
  }
}

// Read without blocking, and only regular files: a FIFO in its place would
// otherwise hang every mode in open(), past SIGTERM.
TEST_F(DesktopFilesTest, ADescriptionThatIsNotARegularFileIsAnError) {
  const fs::path file = Desktop::descriptionFilePath();
  // The link to /dev/zero shows that the type is judged on the link's target. The last file is one
  // byte over the limit, 16 << 20 being 16777216, and holds just spaces, so its size has to be
  // reported rather than a syntax error.
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* says;
  } cases[] = {
      {"a folder", [&] { fs::create_directories(file); }, "is not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is not a regular file"},
      {"a file that never ends", [&] { fs::create_symlink("/dev/zero", file); }, "is not a regular file"},
      {"a file too large", [&] { writeFile(file, std::string((16 << 20) + 1, ' ')); }, "is larger than 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes whatever the previous case put there; for the symbolic link that is the link, not
    // its target. The folder is then made again because mkfifo and create_symlink do not create
    // parents.
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    c.make();
    auto loaded = Desktop::loadFromEnvironment();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().localizedDescription, "The desktop description " + file.string() + " " + c.says + ".");
    EXPECT_EQ(loaded.error().code, 2);
  }
}

// Opening a FIFO for reading normally waits for a writer, and there is none here. Unlike a
// description of this kind, a state file of this kind is no error: load() succeeds and the
// described values apply.
TEST_F(DesktopFilesTest, AStateFileThatIsAFifoIsMovedAsideWithoutWaiting) {
  fs::create_directories(stateFolder());
  ASSERT_EQ(::mkfifo(Desktop::stateFilePath().c_str(), 0600), 0);
  load();
  EXPECT_EQ(currentID(), kABC);
  const auto files = filesIn(stateFolder());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(files[0].string(), ::testing::StartsWith("system.json.damaged-"));
}

TEST_F(DesktopFilesTest, TestDesktopsNeverTouchFiles) {
  Desktop& desktop = installDesktop(platform::DesktopDescription::embeddedDefault());
  // Written after the desktop is installed and deliberately unparsable: a later read of it would
  // fail, and a write to it would show in the comparison at the end.
  writeFile(Desktop::descriptionFilePath(), "{ not even json");
  ASSERT_EQ(platform::TISSelectInputSource(source(kSimplified)), 0);
  desktop.setInputSourceEnabled(kZhuyin, true);
  desktop.addInputSource({"com.example.New", "New"});
  // The first two changes are the ones that create the state file for a loaded desktop; here not
  // even its folder may appear.
  EXPECT_FALSE(fs::exists(home->stateHome() / "velquin"));
  EXPECT_EQ(readFile(Desktop::descriptionFilePath()), "{ not even json");
}

}  // namespace
