// The simulated desktop: the world the program runs in on this machine.
//
// It holds the running applications and the front one, this program's own
// active state, the installed input sources with the current one, each
// application's effective source (what the user would actually type with),
// and the main screen. It behaves like the real system where the program
// depends on it, including the fault the input session refresh exists for:
// selecting an input method (not a plain layout) while an application is
// focused changes what the system reports at once, but that application keeps
// typing with its old source until its key focus leaves and comes back.
//
// The installed/enabled sources and the current source are system-wide and,
// for a desktop loaded from the environment, kept in
// $XDG_STATE_HOME/velquin/system.json (written atomically). Test desktops
// never touch files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/geometry.h"
#include "platform/dispatch/seeded_random.h"
#include "platform/foundation/error.h"
#include "platform/foundation/process_info.h"
#include "platform/tis/input_source_record.h"
#include "platform/tis/text_input_sources.h"

namespace platform {

struct ApplicationDescription {
  pid_type pid = 0;
  std::optional<std::string> bundleID;
  std::optional<std::string> localizedName;
};

// What a desktop starts with.
struct DesktopDescription {
  std::vector<ApplicationDescription> applications;
  std::optional<pid_type> frontPID;  // must name one of the applications
  std::vector<InputSourceRecord> inputSources;
  std::string currentSourceID;       // must name one of the sources
  std::optional<Rect> mainScreenVisibleFrame = Rect{0, 0, 1440, 875};
  double activationNotificationLatency = 0.02;  // seconds
  // The harsher world, all off by default (see Desktop::Harshness).
  double activationNotificationJitter = 0;  // seconds, drawn per notification
  double activationRefusalChance = 0;       // 0 to 1
  double activationLag = 0;                 // seconds, drawn per activation
  double selfActivationLag = 0;             // seconds, drawn per activation
  double mainQueueLateness = 0;             // seconds, drawn per delayed item
  std::uint64_t seed = 1;

  // The embedded default: Terminal (in front), Finder, Safari, Discord, WeChat;
  // ABC (current), 简体拼音, 繁体拼音, 注音 (not enabled), and sources the
  // keyboard/select-capable filter leaves out.
  static DesktopDescription embeddedDefault();
  // A desktop description file (JSON); a clear error when malformed.
  static Result<DesktopDescription> fromJSON(std::string_view text);
};

class Desktop {
 public:
  // The desktop in use. Loaded from the environment on first use when no test
  // desktop was installed.
  static Desktop& shared();
  // Loads $XDG_CONFIG_HOME/velquin/desktop.json (or the embedded default) and
  // the system state file. An unreadable state file is moved aside and the
  // description's sources are used.
  static Result<void> loadFromEnvironment();
  // A fresh desktop from `description`, with no files read or written.
  static Desktop& installForTesting(const DesktopDescription& description);

  // Empty when no XDG state/config directory can be named.
  static std::filesystem::path stateFilePath();
  static std::filesystem::path descriptionFilePath();

  // --- applications ---
  // This program's own process identifier and record (bundle "org.velquin.Velquin").
  pid_type ownPID() const { return ownPID_; }
  std::vector<ApplicationDescription> runningApplications() const;  // this program included
  std::optional<ApplicationDescription> application(pid_type pid) const;
  bool isRunning(pid_type pid) const;  // application(pid) without the copy
  std::optional<pid_type> frontPID() const { return frontPID_; }
  // Brings a running application to the front at once; the activation
  // notification follows after the latency. False when not running.
  bool activate(pid_type pid);
  // For this program's own activation (NSApp activateIgnoringOtherApps:).
  bool activateSelf();
  bool isSelfActive() const { return frontPID_ && *frontPID_ == ownPID_; }
  // NSApp deactivate: this program gives up the front, and any activation of
  // it still on its way; the application active before it comes forward
  // (nothing, when none of those is running).
  void deactivateSelf();
  // An activation the program asked for that has not landed yet.
  std::optional<pid_type> pendingActivation() const { return pendingPID_; }
  pid_type launchApplication(ApplicationDescription app);  // pid 0 picks one
  void terminateApplication(pid_type pid);
  // Nothing in front (e.g. the last application quit).
  void clearFront();

  // --- input sources ---
  const std::vector<TISInputSourceRef>& inputSources() const { return sources_; }
  TISInputSourceRef currentInputSource() const;
  // TISSelectInputSource: applies refusal faults, changes the current source
  // and, for a keyboard layout, the focused application's effective source.
  // Counted in selectCallCount.
  OSStatus selectInputSource(const TISInputSourceRef& source);
  // Selects by identifier the way an application or the user would: the same
  // focus rule, but neither counted nor subject to refusal faults. -50 when no
  // enabled, select-capable source has that identifier.
  OSStatus selectInputSourceByID(const std::string& id);
  void setInputSourceEnabled(const std::string& id, bool enabled);
  void addInputSource(InputSourceRecord record);
  // What the user would type with in that application now ("" if unknown).
  std::string effectiveSourceID(pid_type pid) const;
  std::size_t selectCallCount() const { return selectCalls_; }

  // --- screen ---
  const std::optional<Rect>& mainScreenVisibleFrame() const { return mainScreen_; }
  void setMainScreenVisibleFrame(std::optional<Rect> frame) { mainScreen_ = frame; }

  // --- faults, for tests ---
  // The next `count` selections fail with `status` (count < 0: all of them).
  void refuseSelections(OSStatus status, int count = -1);
  // The next `count` activation notifications are never posted.
  void loseActivationNotifications(int count);
  // Whenever `bundleID` comes to the front it selects `sourceID` itself
  // `delay` seconds later, if it is still in front then.
  void overrideSourceAfterActivation(const std::string& bundleID, double delay, const std::string& sourceID);
  void clearOverrides();
  // This program's own activation requests are ignored.
  void setSelfActivationRefused(bool refused) { selfActivationRefused_ = refused; }
  // How unkind the desktop is to the program, each value drawn per event from
  // the seeded generator:
  // - every activation notification comes `latency` plus up to
  //   `notificationJitter` seconds late, so two may arrive out of order;
  // - the program's activation of another application is refused with
  //   `activationRefusalChance` while the program is not active (cooperative
  //   activation), and lands up to `activationLag` seconds late; its own
  //   activation lands up to `selfActivationLag` late. A later activation
  //   supersedes one that has not landed yet. An activation that lands late
  //   has its notification counted from the request, so the notification may
  //   come before the front application reads as changed.
  struct Harshness {
    double notificationJitter = 0;
    double activationRefusalChance = 0;
    double activationLag = 0;
    double selfActivationLag = 0;
  };
  void setHarshness(const Harshness& harshness) { harshness_ = harshness; }
  const Harshness& harshness() const { return harshness_; }
  void setRandomSeed(std::uint64_t seed) { random_ = SeededRandom(seed); }
  // The program's activateWithOptions: of another application, with the
  // harshness applied. False when refused or not running.
  bool requestActivation(pid_type pid);
  double activationNotificationLatency() const { return latency_; }
  void setActivationNotificationLatency(double seconds) { latency_ = seconds; }
  // Posts NSWorkspaceDidWakeNotification / SessionDidBecomeActive on the main queue.
  void postWake();
  void postSessionDidBecomeActive();

  // --- observation, for tests ---
  // Reported from inside the call that caused it, after the desktop changed,
  // so that an observer can tell who asked and read the asker's state at that
  // very moment (which a look after the main queue ran cannot).
  struct Observation {
    enum class Kind {
      selection,             // TISSelectInputSource, with the answer given
      applicationSelection,  // selectInputSourceByID: an application's or the user's own, overrides included
      activation,            // activate(pid), this program's own activation included
      lostNotification,      // an activation whose notification will never be posted
      activationRequest,     // the program's activation of an application or itself, granted or not
    };
    Kind kind;
    std::string sourceID;                   // the selections ("" for a source without one)
    OSStatus status = 0;                    // the selections
    pid_type pid = 0;                       // activation, lostNotification
    std::optional<pid_type> previousFront;  // activation: who was in front before the call
    bool late = false;                      // activation: landed after the call that asked for it;
                                            // activationRequest: will land later
    bool granted = true;                    // activationRequest: false when refused or not running
  };
  void setObserver(std::function<void(const Observation&)> observer) { observer_ = std::move(observer); }

 private:
  Desktop(const DesktopDescription& description, bool persistent);
  static Desktop& install(std::shared_ptr<Desktop> desktop);
  void focusChanged(bool notify = true);
  void postActivation(pid_type pid);
  // The activation itself; `notify` false when its notification went ahead.
  bool land(pid_type pid, bool notify);
  // Lands after `lag` unless another activation came first.
  void landLater(pid_type pid, double lag);
  double draw(double low, double high);
  void post(const char* name);
  // Makes `source` current and applies the focus rule; no fault checks.
  // False when the new current source could not be kept in the state file;
  // the selection is then undone, as a system that cannot record it would.
  bool applySelection(const TISInputSourceRef& source);
  bool isInstalled(const TISInputSourceRef& source) const;
  bool parentEnabled(const TISInputSourceRef& source) const;
  pid_type unusedPID();
  void adoptSources(std::vector<InputSourceRecord> sources, std::optional<std::size_t> currentIndex);
  // Takes the sources from the state file; a file that cannot be used is
  // moved aside. Only for a persistent desktop.
  void restoreState();
  // False when the state file could not be written (said on standard error).
  bool saveState() const;
  void observe(const Observation& observation) const;
  struct Override { std::string bundleID; double delay; std::string sourceID; };

  std::weak_ptr<Desktop> self_;  // for delayed work, which holds the desktop weakly
  pid_type nextPID_ = 0;

  bool persistent_ = false;
  pid_type ownPID_ = 0;
  std::vector<ApplicationDescription> apps_;
  std::optional<pid_type> frontPID_;
  std::vector<TISInputSourceRef> sources_;
  TISInputSourceRef current_;
  std::map<pid_type, std::string> effective_;
  std::optional<Rect> mainScreen_;
  double latency_ = 0.02;
  std::size_t selectCalls_ = 0;
  OSStatus refusalStatus_ = 0;
  int refusalsLeft_ = 0;
  int lostNotificationsLeft_ = 0;
  bool selfActivationRefused_ = false;
  std::vector<Override> overrides_;
  std::uint64_t activationSerial_ = 0;
  std::uint64_t requestSerial_ = 0;  // activations asked for, landed or not
  std::optional<pid_type> pendingPID_;
  std::vector<pid_type> activationOrder_;  // most recently in front last
  Harshness harshness_;
  SeededRandom random_;
  std::function<void(const Observation&)> observer_;
};

}  // namespace platform
