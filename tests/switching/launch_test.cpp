// The controller's launch, its monitoring activity and termination: what a
// launch sets up, what it reads and never writes, and how pausing drops the
// work in flight.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/appkit/status_bar.h"
#include "tests/support/restricted_child.h"
#include "tests/switching/controller_fixture.h"

namespace velquin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The platform's NSActivityUserInitiated, 0x00FFFFFF, without the bit 1 << 20 that keeps an idle
// system awake: 0x00FFFFFF - 0x00100000 = 0x00EFFFFF.
constexpr std::uint64_t kUserInitiatedAllowingIdleSystemSleep = 0x00EFFFFF;
constexpr const char* kActivityReason = "按前台应用及时切换本地输入法";

class LaunchTest : public ControllerTest {
 protected:
  // Counts every observer of that name, the fixture's own among them: start() adds one for
  // activations after the launch.
  static std::size_t observers(const char* name) {
    return platform::Workspace::sharedWorkspace().notificationCenter().observerCount(name);
  }
  const std::vector<platform::ActivityToken>& activities() {
    return platform::ProcessInfo::processInfo().activities();
  }
  std::string statusTitle() const { return controller->item->button()->title(); }
};

// Checks twice: right after start(), before the test advances any time, for what the launch sets
// up at once, and again after kSettle (1.5 s), when the launch's attempts have run out. The ASSERT
// lines guard pointers that the lines after them dereference.
TEST_F(LaunchTest, NormalLaunchSetsUpMonitoringAndEndsWithTheSettingsWindowInFront) {
  start();

  ASSERT_TRUE(controller->item);
  EXPECT_THAT(platform::StatusBar::systemStatusBar().statusItems(), ElementsAre(controller->item));
  EXPECT_EQ(statusTitle(), "VQ");
  EXPECT_EQ(observers(platform::NSWorkspaceDidActivateApplicationNotification), 1u + 1u) << "and the fixture's";
  EXPECT_EQ(observers(platform::NSWorkspaceDidWakeNotification), 1u);
  EXPECT_EQ(observers(platform::NSWorkspaceSessionDidBecomeActiveNotification), 1u);

  ASSERT_EQ(activities().size(), 1u);
  EXPECT_EQ(activities()[0]->options, kUserInitiatedAllowingIdleSystemSleep);
  EXPECT_EQ(activities()[0]->reason, kActivityReason);
  EXPECT_FALSE(activities()[0]->ended);
  EXPECT_EQ(controller->monitoringActivity, activities()[0]);

  const auto& timer = controller->frontmostTimer;
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->timeInterval(), 0.5);
  EXPECT_TRUE(timer->repeats());
  EXPECT_EQ(timer->tolerance(), 0.1);
  EXPECT_TRUE(timer->isScheduled());
  EXPECT_EQ(timer->mode(), platform::RunLoopMode::Common) << "it also fires while a menu is open";
  EXPECT_TRUE(timer->isValid());

  ASSERT_TRUE(controller->window);
  EXPECT_TRUE(controller->window->isVisible());
  EXPECT_TRUE(controller->window->isKeyWindow());
  EXPECT_EQ(desktop().frontPID(), ownPID());

  // The settings window coming to the front supersedes the launch's change:
  // Terminal, which started the program, is not switched.
  advance(kSettle);
  EXPECT_EQ(controller->lastObservedPID, ownPID());
  ASSERT_TRUE(controller->lastExternalApp);
  EXPECT_EQ(controller->lastExternalApp->processIdentifier(), pidOf(kTerminal));
  EXPECT_EQ(desktop().selectCallCount(), 0u);
  EXPECT_THAT(controller->testEvents, IsEmpty());
  EXPECT_FALSE(storedBytes()) << "a launch writes no configuration";
}

// Follows the number of tokens through three toggles from a paused launch: 0, then 1 on resuming,
// still 1 but ended on pausing, then 2. An ended token stays in the list, so the size counts the
// activities begun, not those running.
TEST_F(LaunchTest, ActivityFollowsTheEnabledFlag) {
  Configuration paused = withTraditionalFinder();
  paused.enabled = false;
  storeConfiguration(paused);
  start();
  advance(kSettle);
  EXPECT_THAT(activities(), IsEmpty()) << "paused at launch begins none";
  EXPECT_FALSE(controller->monitoringActivity);
  EXPECT_EQ(statusTitle(), "VQ ⏸");
  EXPECT_EQ(controller->statusLabel->stringValue(), "已暂停");

  controller->toggleEnabled();
  ASSERT_EQ(activities().size(), 1u);
  EXPECT_EQ(activities()[0]->options, kUserInitiatedAllowingIdleSystemSleep);
  EXPECT_EQ(activities()[0]->reason, kActivityReason);
  EXPECT_EQ(controller->monitoringActivity, activities()[0]);
  EXPECT_EQ(statusTitle(), "VQ");

  controller->toggleEnabled();
  EXPECT_TRUE(activities()[0]->ended);
  EXPECT_FALSE(controller->monitoringActivity);
  controller->toggleEnabled();
  ASSERT_EQ(activities().size(), 2u) << "resuming again begins a new one";
  EXPECT_FALSE(activities()[1]->ended);

  // While enabled, further changes keep the one activity.
  controller->updateMonitoring();
  controller->configurationChanged();
  EXPECT_EQ(activities().size(), 2u);
  EXPECT_EQ(controller->monitoringActivity, activities()[1]);
}

// A moment for the pause and what must have happened by then. At 0.05 the attempt at 0.14 is still
// ahead, so no source is selected; at 0.2 it has run, one selection is made and the refresh holds
// the focus.
struct PauseCase {
  const char* name;
  double pauseAt;  // after Finder's activation; its first attempt runs at 0.14
  std::size_t selectCalls;
  bool refreshHeldTheFocus;  // then pausing hands it back to Finder
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class PauseTest : public LaunchTest, public ::testing::WithParamInterface<PauseCase> {};

// Pauses while an attempt for Finder is pending or its refresh is running. Pausing has to raise
// the generation by one, cancel the stored item and give up the refresh. The flag is then turned
// back on and time passes, so stale work that still ran would show as an event, a further
// activation or an extra selection.
TEST_P(PauseTest, PausingMakesPendingWorkStale) {
  const PauseCase& c = GetParam();
  storeConfiguration(withTraditionalFinder());
  launch();
  activate(kFinder);
  runUntil(c.pauseAt);
  const auto generation = controller->activationGeneration;
  const auto lastAttempt = controller->activationWork;
  ASSERT_TRUE(lastAttempt);

  controller->config.enabled = false;
  controller->updateMonitoring();
  EXPECT_EQ(controller->activationGeneration, generation + 1);
  EXPECT_TRUE(lastAttempt->isCancelled());
  EXPECT_EQ(controller->activationWork, lastAttempt) << "the cancelled item stays stored";
  EXPECT_FALSE(controller->sessionSwitcher->isRefreshing());
  // No panel need exist when the pause comes before the first refresh.
  if (controller->sessionSwitcher->panel) {
    EXPECT_FALSE(controller->sessionSwitcher->panel->isVisible());
  }
  EXPECT_EQ(desktop().frontPID(), pidOf(kFinder)) << "the user's application has its focus";

  // Back on in memory only, so that nothing but the generation can stop the
  // attempts and the refresh that were in flight.
  controller->config.enabled = true;
  runUntil(2.0);
  EXPECT_THAT(controller->testEvents, IsEmpty());
  // Only the pause's own hand-back, when the refresh held the focus.
  EXPECT_EQ(activatedPIDsSince(c.pauseAt), c.refreshHeldTheFocus ? std::vector<platform::pid_type>{pidOf(kFinder)}
                                                                 : std::vector<platform::pid_type>{});
  EXPECT_EQ(desktop().selectCallCount(), c.selectCalls);
  // Checked only where no selection was made: Finder then still types with ABC, although its rule
  // asks for traditional.
  if (!c.refreshHeldTheFocus) {
    EXPECT_EQ(typingIn(kFinder), kABC);
  }
  EXPECT_EQ(controller->lastError, "");
}

// Each name ends the full test name, as in
// Pause/PauseTest.PausingMakesPendingWorkStale/DuringTheRefresh, so it may hold only letters,
// digits and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Pause, PauseTest,
                         ::testing::Values(PauseCase{"BeforeTheFirstAttempt", 0.05, 0, false},
                                           PauseCase{"DuringTheRefresh", 0.2, 1, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LaunchTest, TerminateStopsTheTimerAndTheActivityAndWritesNothing) {
  storeConfiguration(withTraditionalFinder());
  const auto bytes = storedBytes();
  launch();
  // The stored document has one rule and the memory now none, so a save during termination would
  // change the bytes compared at the end.
  controller->config.rules.clear();  // changed in memory only, as a scripted run does
  const auto timer = controller->frontmostTimer;
  const auto activity = controller->monitoringActivity;
  ASSERT_TRUE(timer && activity);

  platform::Application::sharedApplication().terminate();
  EXPECT_TRUE(platform::Application::sharedApplication().isTerminated());
  EXPECT_FALSE(timer->isValid());
  EXPECT_TRUE(activity->ended);
  EXPECT_EQ(storedBytes(), bytes);
}

class UnreadableConfigurationTest : public LaunchTest, public ::testing::WithParamInterface<std::string> {};

// The parameter is the text of a stored document that does not decode. The test has three stages:
// a launch that pauses and shows the error, an activation that must neither select a source nor
// clear the error, and the first change, which keeps the old bytes under a backup key and stores a
// valid document.
TEST_P(UnreadableConfigurationTest, StartsPausedAndKeepsTheStoredBytesUntilTheFirstChange) {
  const std::string& text = GetParam();
  const platform::Data bytes(text.begin(), text.end());
  ASSERT_TRUE(platform::UserDefaults::standardUserDefaults()->setData(bytes, std::string(Store::key)));
  // Decoded here as well to get the reason, so the expected message follows the decoder's wording
  // for each document.
  const auto decoded = Configuration::decodeJSON(bytes);
  ASSERT_FALSE(decoded);
  ASSERT_NE(decoded.error().localizedDescription, "");
  const std::string error = "配置无法读取；已暂停，原配置未覆盖。" + decoded.error().localizedDescription;

  start();
  advance(kSettle);
  EXPECT_FALSE(controller->config.enabled);
  EXPECT_EQ(statusTitle(), "VQ ⏸");
  EXPECT_EQ(controller->lastError, error);
  EXPECT_EQ(controller->statusLabel->stringValue(), error);
  EXPECT_EQ(controller->statusLabel->textColor(), platform::Color::systemRedColor());
  EXPECT_THAT(activities(), IsEmpty());

  activate(kFinder);
  runUntil(2.0);
  EXPECT_EQ(desktop().selectCallCount(), 0u) << "paused";
  EXPECT_EQ(controller->statusLabel->stringValue(), error) << "still shown";
  EXPECT_EQ(storedBytes(), bytes) << "untouched until the user changes something";

  controller->toggleEnabled();
  EXPECT_EQ(storedBytes("configuration.v1.unreadable"), bytes) << "the old bytes are kept";
  const auto stored = storedBytes();
  ASSERT_TRUE(stored);
  const auto saved = Configuration::decodeJSON(*stored);
  ASSERT_TRUE(saved) << saved.error().localizedDescription;
  EXPECT_TRUE(saved->enabled);
  EXPECT_EQ(*saved, controller->config);
  EXPECT_EQ(controller->lastError, "");
  EXPECT_EQ(controller->statusLabel->textColor(), platform::Color::secondaryLabelColor());

  // Times now run from the resumption. Finder is already in front and has to be switched within
  // 0.5 s without a new activation.
  markNow();
  runUntil(0.5);
  EXPECT_EQ(typingIn(kFinder), kSimplified) << "resumed with the default configuration";

  controller->toggleEnabled();
  EXPECT_EQ(storedBytes("configuration.v1.unreadable"), bytes) << "a later save leaves the kept bytes";
}

// The first text is no JSON at all; the second is well-formed, but its `enabled` is a string.
// Every index but 0 gives the name MistypedMember, so a third document needs a name of its own
// here, as names in a suite must be unique.
INSTANTIATE_TEST_SUITE_P(
    Documents, UnreadableConfigurationTest,
    ::testing::Values(std::string("not json"),
                      std::string(R"({"enabled":"yes","simplifiedID":"com.apple.inputmethod.SCIM.ITABC",)"
                                  R"("traditionalID":"com.apple.inputmethod.TCIM.Pinyin","rules":[]})")),
    [](const auto& row) { return row.index == 0 ? "NotJSON" : "MistypedMember"; });

// A defaults file that cannot be read is not an empty one: the launch starts
// paused, and no change the user makes writes over the file until it can be
// read again; then what it held is kept before the first save.
TEST_F(LaunchTest, AFailedReadStartsPausedAndNothingIsWrittenUntilAReadSucceeds) {
  // A FIFO in the file's place makes the read fail for root too, which permission bits would not
  // do. mkfifo creates no folders, so the parent is made first.
  const std::filesystem::path file = platform::UserDefaults::databasePath();
  std::filesystem::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const std::string error = std::string(kLoadFailedPrefix) + "无法读取偏好设置文件 " + file.string() + "：不是普通文件";

  start();
  advance(kSettle);
  EXPECT_FALSE(controller->config.enabled);
  EXPECT_EQ(statusTitle(), "VQ ⏸");
  EXPECT_EQ(controller->statusLabel->stringValue(), error);
  EXPECT_EQ(controller->statusLabel->textColor(), platform::Color::systemRedColor());

  controller->toggleEnabled();
  EXPECT_TRUE(std::filesystem::is_fifo(file)) << "nothing written while the read fails";
  EXPECT_EQ(controller->statusLabel->stringValue(), error);

  // The obstacle goes; the file holds the user's real rules again.
  std::filesystem::remove(file);
  // Stored by a Store of the test's own, not through the controller, which is still running from
  // its paused launch and did not get these rules from that launch's read.
  const Configuration real = withTraditionalFinder();
  storeConfiguration(real);
  controller->toggleEnabled();
  EXPECT_EQ(storedBytes("configuration.v1.unreadable"), real.encodeJSON().value()) << "the real rules are kept";
  EXPECT_EQ(Configuration::decodeJSON(storedBytes().value()).value(), controller->config);
  EXPECT_EQ(controller->lastError, "");
}

// A defaults file the user may not read, as an ordinary user meets it (root
// ignores permission bits, so the run is a child that is not root).
TEST_F(LaunchTest, ADefaultsFileOfMode000StartsPausedWithTheReasonAndIsNotWrittenOver) {
  storeConfiguration(withTraditionalFinder());
  const auto file = platform::UserDefaults::databasePath();
  const std::string before = readFile(file);
  platform::UserDefaults::resetForTesting();
  // The temporary home is a mkdtemp directory of mode 0700, so the child could not even enter it
  // without owning it. Owning the file does not open it, though: mode 000 denies its owner too.
  giveToOrdinaryUser(home->path());
  std::filesystem::permissions(file, std::filesystem::perms::none);

  // The launch happens only in the child's copy of memory, and this process's controller stays
  // null. What the child saw has to come back as text; a failed expectation inside the body would
  // be lost with the child.
  const std::string said = inChild([&] {
    if (!becomeOrdinaryUser()) return std::string("cannot become an ordinary user");
    start();
    advance(kSettle);
    std::string seen = statusTitle() + "\n" + controller->statusLabel->stringValue() + "\n";
    controller->toggleEnabled();
    return seen + controller->statusLabel->stringValue();
  });
  // Readable again for readFile() below, which needs this when the suite is not root.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string error = std::string(kLoadFailedPrefix) + "无法读取偏好设置文件 " + file.string() + "：Permission denied";
  EXPECT_EQ(said, "VQ ⏸\n" + error + "\n" + error) << "paused with the reason, and the change is not saved";
  EXPECT_EQ(readFile(file), before) << "nothing written over the stored document";
}

// A disk that fills up while a change is saved (a file size limit in a child).
TEST_F(LaunchTest, ASaveOnAFullDiskIsShownAndTheStoredDocumentStaysWhole) {
  const Configuration earlier = withTraditionalFinder();
  storeConfiguration(earlier);
  launch();
  // The launch ran above without a limit; only the toggle in the child meets it. A limit of 0 lets
  // no regular file grow but does not apply to pipes, so the child's text still gets back.
  const std::string said = inChild([&] {
    if (!limitFileSize(0)) return std::string("no limit");
    controller->toggleEnabled();
    return controller->statusLabel->stringValue() + "\n" +
           (controller->statusLabel->textColor() == platform::Color::systemRedColor() ? "red" : "not red");
  });
  const auto file = platform::UserDefaults::databasePath();
  EXPECT_EQ(said, "保存失败：无法写入偏好设置文件 " + file.string() + "：File too large\nred");
  // The child's toggle changed only its own controller, but both processes share the file, so
  // reading it here shows what the failed save left.
  EXPECT_EQ(Configuration::decodeJSON(storedBytes().value()).value(), earlier) << "the earlier document is whole";
}

TEST_F(LaunchTest, ASecondUnreadableDocumentNeverReplacesTheFirstBackup) {
  const platform::Data first = {'n', 'o', ' ', '1'}, second = {'n', 'o', ' ', '2'};
  auto defaults = platform::UserDefaults::standardUserDefaults();
  // Placed as if an earlier save had kept it. The second document then needs another key, which is
  // the same one with .2 added.
  ASSERT_TRUE(defaults->setData(first, "configuration.v1.unreadable"));
  ASSERT_TRUE(defaults->setData(second, std::string(Store::key)));

  start();
  controller->toggleEnabled();
  EXPECT_EQ(storedBytes("configuration.v1.unreadable"), first);
  EXPECT_EQ(storedBytes("configuration.v1.unreadable.2"), second);
  EXPECT_EQ(controller->lastError, "");
}

// The file holds 4096 x characters, which is no SQLite database. Unlike a document that does not
// decode, this does not pause the program: it goes on with a new file, and names the place of the
// old one both in the status text and on standard error.
TEST_F(LaunchTest, ADamagedDefaultsFileMovedAsideIsShownInRed) {
  const std::filesystem::path file = platform::UserDefaults::databasePath();
  writeFile(file, std::string(4096, 'x'));
  ::testing::internal::CaptureStderr();
  start();
  const std::string err = ::testing::internal::GetCapturedStderr();
  advance(kSettle);

  // The end of the new name is not known beforehand, so the file is found by its prefix in the
  // same folder.
  std::filesystem::path aside;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with("defaults.sqlite3.damaged-")) aside = entry.path();
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(readFile(aside), std::string(4096, 'x'));
  EXPECT_TRUE(controller->config.enabled);
  EXPECT_EQ(controller->statusLabel->stringValue(),
            "偏好设置文件 " + file.string() + " 已损坏，已移至 " + aside.string() + "；已改用新的偏好设置文件。");
  EXPECT_EQ(controller->statusLabel->textColor(), platform::Color::systemRedColor());
  EXPECT_THAT(err, ::testing::HasSubstr("kept it as " + aside.string()));
}

TEST_F(LaunchTest, SelectSessionWithAnIdentifierOnlyRefreshesTheFrontApplication) {
  // Paused and with a rule, so it differs from Configuration{}: had it been loaded, the comparison
  // below would fail. It also shows that the refresh does not depend on the stored flag.
  Configuration stored = withTraditionalFinder();
  stored.enabled = false;
  storeConfiguration(stored);
  start({"--select-session", kSimplified});

  EXPECT_FALSE(controller->item);
  EXPECT_THAT(platform::StatusBar::systemStatusBar().statusItems(), IsEmpty());
  EXPECT_FALSE(controller->window);
  EXPECT_EQ(controller->config, Configuration{}) << "no configuration loaded";
  EXPECT_EQ(observers(platform::NSWorkspaceDidActivateApplicationNotification), 1u) << "the fixture's only";
  EXPECT_EQ(observers(platform::NSWorkspaceDidWakeNotification), 0u);
  EXPECT_EQ(observers(platform::NSWorkspaceSessionDidBecomeActiveNotification), 0u);
  EXPECT_FALSE(controller->frontmostTimer);
  EXPECT_THAT(activities(), IsEmpty());

  // The user opens the program again while the refresh runs: no window to show.
  EXPECT_TRUE(platform::Application::sharedApplication().reopen());
  EXPECT_FALSE(controller->window);

  advance(0.3);
  // The fixture's exit handler records the status instead of ending the process, so the test can
  // see that the run finished with 0 within 0.3 s.
  ASSERT_THAT(exits, ElementsAre(0));
  EXPECT_EQ(typingIn(kTerminal), kSimplified) << "the application that started it";
}

// With no identifier after it, the option leads to a full launch. The 3 s are ten times what the
// test above allows a refresh before its exit, so an exit made by mistake would be recorded.
TEST_F(LaunchTest, SelectSessionAsTheLastArgumentIsANormalLaunch) {
  start({"--select-session"});
  EXPECT_TRUE(controller->item);
  EXPECT_EQ(observers(platform::NSWorkspaceDidWakeNotification), 1u);
  ASSERT_TRUE(controller->window);
  EXPECT_TRUE(controller->window->isVisible());
  advance(3);
  EXPECT_THAT(exits, IsEmpty());
}

}  // namespace
}  // namespace velquin::testing
