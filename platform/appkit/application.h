// Stand-in for NSApplication and NSApplicationDelegate: the one application
// object with its delegate, activation policy, event loop, termination,
// windows and key window, and the standard about panel.
//
// The key window: makeKeyAndOrderFront makes a window the application's key
// window even while the program is inactive; it takes effect once the program
// is active. When the program is active without a key window, the front-most
// window on screen becomes key. A window the window system makes key (the
// user clicks it) becomes the key window too (Window::becomeKeyWindow).
// isKeyWindow is true only for the key window of an active program.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/appkit/image.h"

namespace platform {

class Window;

// NSApplicationDelegate, the three messages the program answers.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching() {}
  virtual void applicationWillTerminate() {}
  // The user opened the running program again. YES lets AppKit go on with
  // its default handling.
  virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) {
    (void)hasVisibleWindows;
    return true;
  }
};

// NSAttributedString as the about panel receives it.
struct AttributedString {
  std::string text;
  std::map<std::string, std::string> attributes;

  // initWithString: the text with no attributes.
  static AttributedString initWithString(std::string text) { return AttributedString{std::move(text), {}}; }
  bool operator==(const AttributedString&) const = default;
};

inline constexpr const char* NSAboutPanelOptionApplicationName = "ApplicationName";
inline constexpr const char* NSAboutPanelOptionApplicationVersion = "ApplicationVersion";
inline constexpr const char* NSAboutPanelOptionCredits = "Credits";

using AboutPanelOptionValue = std::variant<std::string, AttributedString>;
// Exactly the entries the caller gave, by key.
using AboutPanelOptions = std::map<std::string, AboutPanelOptionValue>;

class Application {
 public:
  enum class ActivationPolicy { Regular = 0, Accessory = 1, Prohibited = 2 };

  static Application& sharedApplication();

  // Not owned, as in AppKit.
  void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }

  void setActivationPolicy(ActivationPolicy policy) { policy_ = policy; }
  ActivationPolicy activationPolicy() const { return policy_; }

  // The event loop: schedules applicationDidFinishLaunching on the main queue
  // and runs the main queue until the application terminates. SIGINT and
  // SIGTERM go through terminate(). Returns at once when already terminated;
  // otherwise it only returns where exitProcess is replaced (tests).
  void run();
  // Launching without the event loop, for tests: tells the delegate now.
  void finishLaunching();
  // terminate: with no sender. Tells the delegate applicationWillTerminate
  // once, marks the application terminated, stops the main queue and ends
  // the process with status 0, as the real one does: a delegate that wants
  // another status exits with it from applicationWillTerminate. Later calls
  // do nothing.
  void terminate();
  bool isTerminated() const { return terminated_; }
  bool hasFinishedLaunching() const { return launched_; }

  // Whether this program is the active (front) application on the desktop.
  bool isActive() const;
  // activateIgnoringOtherApps: brings this program to the front.
  void activateIgnoringOtherApps(bool flag);
  // deactivate: gives the front to the application active before this one.
  void deactivate();

  // orderFrontStandardAboutPanelWithOptions:. The panel shows on top of
  // everything and has no state the program reads back.
  void orderFrontStandardAboutPanelWithOptions(const AboutPanelOptions& options);
  // The options of the last about panel shown, and how many were shown.
  const std::optional<AboutPanelOptions>& lastAboutPanel() const { return aboutPanel_; }
  int aboutPanelCount() const { return aboutPanelCount_; }

  std::shared_ptr<Image> applicationIconImage() const;

  // The user opens the running program again (Finder, Dock, `open`): asks the
  // delegate, passing whether any window is on screen. Returns its answer
  // (true without a delegate).
  bool reopen();

  // The program's windows that still exist, in the order they were created.
  std::vector<std::shared_ptr<Window>> windows() const;
  // The window that receives key events: nullptr while the program is not
  // active or none qualifies.
  std::shared_ptr<Window> keyWindow() const;
  // The window the program made key, whether or not that is in effect.
  std::shared_ptr<Window> designatedKeyWindow() const { return key_.lock(); }

  // Delegate, policy, windows, key window, about panel, launched and
  // terminated flags back to a fresh process's.
  void resetForTesting();

  // --- called by Window ---
  void windowCreated(const std::shared_ptr<Window>& window);
  void windowOrderedFront(const std::shared_ptr<Window>& window);
  void windowBecameKey(const std::shared_ptr<Window>& window);
  // A window the program shows outside this tree (the about panel, the open
  // panel) took the key role from the window system: no window of the tree
  // is key until one is made key again or ordered front.
  void panelBecameKey();
  void windowLeftScreen(const Window& window);
  void windowReleased(const Window& window);

 private:
  Application() = default;
  std::shared_ptr<Window> frontMostEligible() const;

  std::weak_ptr<ApplicationDelegate> delegate_;
  ActivationPolicy policy_ = ActivationPolicy::Regular;
  bool launched_ = false;
  bool terminated_ = false;
  std::optional<AboutPanelOptions> aboutPanel_;
  int aboutPanelCount_ = 0;
  std::vector<std::weak_ptr<Window>> windows_;   // creation order
  std::vector<std::weak_ptr<Window>> onScreen_;  // front-most first
  mutable std::weak_ptr<Window> key_;
  bool keyOutsideTree_ = false;
  mutable std::shared_ptr<Image> icon_;
};

}  // namespace platform
