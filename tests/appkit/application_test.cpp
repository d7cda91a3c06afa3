/*
 * Exercises the shared Application together with its windows and a simulated desktop, and pins
 * down which window is key and how the program launches, reopens and terminates. A window is key
 * only while two things hold: it has been chosen among the visible windows, and the program is
 * active. The tests therefore change window order and activation separately, from the program's
 * side or the desktop's, and read the outcome back from both the window and the application. The
 * lifecycle tests install a recording delegate on that same shared object and let the main queue's
 * delayed work decide when the run loop ends.
 */
#include "platform/appkit/application.h"

#include <gtest/gtest.h>

#include "platform/appkit/window.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/fixtures.h"

namespace velquin::testing {
namespace {

using platform::Application;
using platform::BackingStore;
using platform::Window;

// The window starts off screen, and the caller must keep the returned pointer: the application's
// window list does not keep a window alive.
std::shared_ptr<Window> makeWindow(const std::string& title) {
  auto window = Window::initWithContentRect({0, 0, 200, 100}, platform::NSWindowStyleMaskTitled,
                                            BackingStore::Buffered, false);
  window->setTitle(title);
  return window;
}

class KeyWindowTest : public FreshDesktopTest {
 protected:
  // A non-void function cannot use ASSERT macros, so a missing Terminal is recorded as a non-fatal
  // failure and 0 is returned; the caller's ASSERT on activate then decides whether to go on.
  platform::pid_type terminalPID() {
    for (const auto& running : desktop().runningApplications())
      if (running.bundleID == "com.apple.Terminal") return running.pid;
    ADD_FAILURE() << "Terminal is not running";
    return 0;
  }
  Application& app = Application::sharedApplication();
};

TEST_F(KeyWindowTest, OrderedFrontWhileInactiveBecomesKeyOnlyOnceTheProgramIsActive) {
  auto window = makeWindow("a");
  ASSERT_FALSE(app.isActive());
  window->makeKeyAndOrderFront();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isKeyWindow());
  EXPECT_EQ(app.keyWindow(), nullptr);

  // No second makeKeyAndOrderFront is needed: the choice made while inactive is remembered and
  // takes effect on activation.
  app.activateIgnoringOtherApps(true);
  EXPECT_TRUE(app.isActive());
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(app.keyWindow(), window);

  // Another application coming to the front takes key status with it.
  ASSERT_TRUE(desktop().activate(terminalPID()));
  EXPECT_FALSE(app.isActive());
  EXPECT_FALSE(window->isKeyWindow());
}

TEST_F(KeyWindowTest, MiniaturizedWindowIsNeverKeyAndStaysInTheDock) {
  auto settings = makeWindow("settings");
  settings->makeKeyAndOrderFront();
  app.activateIgnoringOtherApps(true);
  ASSERT_TRUE(settings->isKeyWindow());

  // One call takes the window off screen and strips its key status; with no other window there is
  // nobody to pass it to.
  settings->miniaturize();
  EXPECT_TRUE(settings->isMiniaturized());
  EXPECT_FALSE(settings->isVisible());
  EXPECT_FALSE(settings->isKeyWindow());

  // makeKeyAndOrderFront does not bring a miniaturized window back.
  settings->makeKeyAndOrderFront();
  EXPECT_TRUE(settings->isMiniaturized());
  EXPECT_FALSE(settings->isKeyWindow());

  // Another window can be key meanwhile; the miniaturized one stays put.
  auto sync = makeWindow("sync");
  sync->makeKeyAndOrderFront();
  EXPECT_TRUE(sync->isKeyWindow());
  // The only window left is in the Dock, so the key role goes to nobody instead of pulling
  // settings back.
  sync->orderOut();
  EXPECT_EQ(app.keyWindow(), nullptr);
  EXPECT_TRUE(settings->isMiniaturized());

  // Deminiaturizing is the way back: it shows the window and, as the program is active and no
  // window is key, makes it key too.
  settings->deminiaturize();
  EXPECT_FALSE(settings->isMiniaturized());
  EXPECT_TRUE(settings->isVisible());
  EXPECT_TRUE(settings->isKeyWindow());
}

TEST_F(KeyWindowTest, OrderOutPassesKeyToTheFrontMostWindowOnScreen) {
  auto back = makeWindow("back");
  auto middle = makeWindow("middle");
  auto front = makeWindow("front");
  back->makeKeyAndOrderFront();
  middle->makeKeyAndOrderFront();
  front->makeKeyAndOrderFront();
  // From front to back the order is front, middle, back. With middle miniaturized, ordering front
  // out has to skip it and reach back.
  middle->miniaturize();
  app.activateIgnoringOtherApps(true);
  ASSERT_TRUE(front->isKeyWindow());

  front->orderOut();
  EXPECT_FALSE(front->isVisible());
  EXPECT_TRUE(back->isKeyWindow()) << "the miniaturized window is passed over";
  back->close();
  EXPECT_EQ(app.keyWindow(), nullptr);
}

// The window system's own choice (the user clicked a window) moves the key
// role without the program asking, and the window comes to the front of the
// program's windows; a window off screen cannot take it. A panel outside the
// tree that takes the focus leaves no window of the tree key.
TEST_F(KeyWindowTest, AWindowTheWindowSystemMakesKeyIsKeyAndFrontMost) {
  auto settings = makeWindow("settings");
  auto sync = makeWindow("sync");
  settings->makeKeyAndOrderFront();
  sync->makeKeyAndOrderFront();
  app.activateIgnoringOtherApps(true);
  ASSERT_TRUE(sync->isKeyWindow());

  // becomeKeyWindow plays the window system's part here; settings was behind sync until this call.
  settings->becomeKeyWindow();
  EXPECT_TRUE(settings->isKeyWindow());
  EXPECT_FALSE(sync->isKeyWindow());
  settings->orderOut();
  EXPECT_TRUE(sync->isKeyWindow()) << "the key role passes to the window behind";

  // settings was ordered out above, so this call must change nothing and sync stays key.
  settings->becomeKeyWindow();
  EXPECT_TRUE(sync->isKeyWindow()) << "a window off screen became key";
  // A panel outside the tree takes the key role, until a window is made key.
  app.panelBecameKey();
  EXPECT_EQ(app.keyWindow(), nullptr);
  sync->makeKeyAndOrderFront();
  EXPECT_TRUE(sync->isKeyWindow());
  // The panel takes the role twice more, so that both ways of regaining it are covered: the
  // program's makeKeyAndOrderFront and the window system's becomeKeyWindow. The first also puts
  // settings back on screen, ready to inherit the role below.
  app.panelBecameKey();
  settings->makeKeyAndOrderFront();
  app.panelBecameKey();
  sync->becomeKeyWindow();
  EXPECT_TRUE(sync->isKeyWindow());
  // Miniaturizing sync hands the role to settings; the becomeKeyWindow that follows must not take
  // it back.
  sync->miniaturize();
  sync->becomeKeyWindow();
  EXPECT_TRUE(settings->isKeyWindow()) << "a miniaturized window became key";
}

TEST_F(KeyWindowTest, ActivatingWithoutKeyWindowMakesTheFrontMostVisibleWindowKey) {
  auto back = makeWindow("back");
  auto front = makeWindow("front");
  back->makeKeyAndOrderFront();
  front->makeKeyAndOrderFront();
  auto key = makeWindow("key");
  key->makeKeyAndOrderFront();
  key.reset();  // the key window goes away while the program is inactive
  // keyWindow would be null anyway while the program is inactive, so the remembered choice itself
  // is checked: losing the chosen window does not pick a successor until activation.
  ASSERT_EQ(app.designatedKeyWindow(), nullptr);

  // Activated by the desktop, not by the program itself.
  ASSERT_TRUE(desktop().activate(desktop().ownPID()));
  EXPECT_TRUE(front->isKeyWindow());
  EXPECT_FALSE(back->isKeyWindow());
}

TEST_F(KeyWindowTest, RefusedActivationLeavesNoWindowKey) {
  auto window = makeWindow("sync");
  // Must be set before the activation request, which is then turned down; the window is ordered
  // front but has no active program to be key in.
  desktop().setSelfActivationRefused(true);
  window->makeKeyAndOrderFront();
  app.activateIgnoringOtherApps(true);
  EXPECT_FALSE(app.isActive());
  EXPECT_FALSE(window->isKeyWindow());
}

class RecordingDelegate : public platform::ApplicationDelegate {
 public:
  // onLaunch is optional, and calling an empty std::function would throw, hence the test. The
  // count goes up first, so it is right even if the hook terminates the application.
  void applicationDidFinishLaunching() override {
    ++launched;
    if (onLaunch) onLaunch();
  }
  void applicationWillTerminate() override { ++terminating; }
  // Answers false because reopen returns true when there is no delegate, so the two outcomes can
  // be told apart.
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override {
    reopened.push_back(hasVisibleWindows);
    return false;
  }
  int launched = 0;
  int terminating = 0;
  std::vector<bool> reopened;
  std::function<void()> onLaunch;
};

class ApplicationLifecycleTest : public FreshDesktopTest {
 protected:
  // The base fixture is set up first, so the delegate is installed on the state it leaves behind.
  void SetUp() override {
    FreshDesktopTest::SetUp();
    app.setDelegate(delegate);
  }
  Application& app = Application::sharedApplication();
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(ApplicationLifecycleTest, RunLaunchesFromTheQueueAndReturnsWhenTerminated) {
  auto& queue = platform::MainQueue::main();
  bool ranAfterTermination = false;
  delegate->onLaunch = [&] {
    // Work left on the queue after termination must not run.
    queue.asyncAfter(5.0, [&] { ranAfterTermination = true; });
    queue.asyncAfter(1.0, [&] { app.terminate(); });
  };
  app.run();
  EXPECT_EQ(delegate->launched, 1);
  EXPECT_EQ(delegate->terminating, 1);
  EXPECT_TRUE(app.isTerminated());
  EXPECT_FALSE(queue.isRunning());
  // The queue's clock stands at the moment of termination, 1.0, and has not moved on to the block
  // due at 5.0.
  EXPECT_DOUBLE_EQ(queue.now(), 1.0);
  EXPECT_FALSE(ranAfterTermination);

  app.terminate();
  app.run();
  EXPECT_EQ(delegate->terminating, 1) << "terminate is idempotent";
  EXPECT_EQ(delegate->launched, 1) << "a terminated application does not launch again";
}

TEST_F(ApplicationLifecycleTest, TerminateDuringLaunchStopsTheLoop) {
  // Terminates from inside the launch callback, so the block due at 0.5 must never get its turn.
  delegate->onLaunch = [&] { app.terminate(); };
  bool later = false;
  platform::MainQueue::main().asyncAfter(0.5, [&] { later = true; });
  app.run();
  EXPECT_EQ(delegate->terminating, 1);
  EXPECT_FALSE(later);
}

TEST_F(ApplicationLifecycleTest, ReopenTellsTheDelegateWhetherAWindowIsOnScreen) {
  auto window = makeWindow("settings");
  EXPECT_FALSE(app.reopen()) << "the delegate's answer is returned";
  window->makeKeyAndOrderFront();
  app.reopen();
  window->miniaturize();
  app.reopen();
  EXPECT_EQ(delegate->reopened, (std::vector<bool>{false, true, false}));
}

TEST_F(ApplicationLifecycleTest, DelegateIsNotOwned) {
  std::weak_ptr<RecordingDelegate> weak = delegate;
  delegate.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(app.delegate(), nullptr);
  // Without a delegate reopen falls back to true, and terminate still has to work.
  EXPECT_TRUE(app.reopen());
  app.terminate();
  EXPECT_TRUE(app.isTerminated());
}

TEST_F(ApplicationLifecycleTest, AboutPanelRecordsExactlyTheOptionsGiven) {
  platform::AboutPanelOptions options;
  options[platform::NSAboutPanelOptionApplicationName] = std::string("Velquin");
  options[platform::NSAboutPanelOptionCredits] = platform::AttributedString::initWithString("a\nb");
  app.orderFrontStandardAboutPanelWithOptions(options);
  ASSERT_TRUE(app.lastAboutPanel().has_value());
  EXPECT_EQ(app.lastAboutPanel()->size(), 2u);
  EXPECT_EQ(std::get<platform::AttributedString>(app.lastAboutPanel()->at(platform::NSAboutPanelOptionCredits)),
            (platform::AttributedString{"a\nb", {}}));
  EXPECT_EQ(app.aboutPanelCount(), 1);
}

TEST_F(ApplicationLifecycleTest, WindowsAreListedWhileTheyExistAndReleasedWhenClosed) {
  auto kept = makeWindow("kept");
  kept->setReleasedWhenClosed(false);
  auto released = makeWindow("released");
  {
    auto dropped = makeWindow("dropped");
  }
  // dropped left the list with its last pointer at the end of the inner scope.
  EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<Window>>{kept, released}));
  kept->close();
  released->close();
  // Closing removes released from the list although the local pointer still holds it; kept stays
  // listed because it is not released when closed.
  EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<Window>>{kept}));
}

TEST_F(ApplicationLifecycleTest, CenterUsesTheMainScreenOrAStandInFrame) {
  // The content height 516 plus the 28-point title bar gives a frame height of 544. Centred, x is
  // (1440 - 640) / 2 = 400 and y is (875 - 544) / 2 = 165.5.
  auto window = Window::initWithContentRect({0, 0, 640, 516}, 15, BackingStore::Buffered, false);
  window->center();
  // The default main screen's visible frame is 0,0 1440×875; the frame
  // includes the 28-point title bar.
  EXPECT_EQ(window->frame(), (platform::Rect{400, 165.5, 640, 544}));
  EXPECT_EQ(window->contentRect(), (platform::Rect{400, 165.5, 640, 516}));

  // With no main screen the result fits an 800×600 frame at the origin: (800 - 100) / 2 = 350 and
  // (600 - 100) / 2 = 250. Style 0 adds no title bar, so the frame keeps the content size.
  desktop().setMainScreenVisibleFrame(std::nullopt);
  auto small = Window::initWithContentRect({0, 0, 100, 100}, 0, BackingStore::Buffered, false);
  small->center();
  EXPECT_EQ(small->frame(), (platform::Rect{350, 250, 100, 100}));
}

}  // namespace
}  // namespace velquin::testing
