// The window system of KDE Plasma: KWin tells no plain client which window is
// in front, so this program loads a KWin script (kwin_scripts.h) that calls
// back into a service object of its own on the session bus with each window
// KWin activates. Only KWin may report: a call from any other peer is refused,
// since a peer that could fake the front window could make the program switch
// input methods at will. The script is unloaded when this goes; a stale one
// from a run that ended without unloading it is replaced, not doubled.
//
// The bus connection is sd-bus's, served by the thread's Qt event loop (as
// fcitx5's controller is), so the callbacks run on the main queue's run loop.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/session/workspace/window_system.h"

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;
class QSocketNotifier;

namespace platform::session {

class KWinScriptWindows final : public WindowSystem {
 public:
  // Connects to the session bus (DBUS_SESSION_BUS_ADDRESS) and loads the front
  // script into the KWin that owns org.kde.KWin there. Served by the Qt event
  // loop from then on when `serve` is set (tests may call `process` instead).
  explicit KWinScriptWindows(bool serve = true);
  ~KWinScriptWindows() override;
  KWinScriptWindows(const KWinScriptWindows&) = delete;
  KWinScriptWindows& operator=(const KWinScriptWindows&) = delete;

  // KWin runs the front script and its calls reach this program.
  bool available() const { return !problem_; }
  // Handles every message the bus has for this program.
  void process();
  // Handles the bus until KWin has said which window is active, for at most
  // `timeout`: the script says so once it runs, a moment after loading. False
  // when nothing was said by then (no window is active).
  bool waitForFront(std::chrono::milliseconds timeout);
  // The bus name the script calls back to, and the one KWin's is.
  const std::string& serviceName() const { return uniqueName_; }
  const std::string& kwinName() const { return kwinOwner_; }
  // What KWin last said of a window; empty when it has not or it has gone.
  std::string desktopFileOf(WindowId window) const;
  std::string resourceClassOf(WindowId window) const;

  std::string name() const override;
  std::optional<WindowId> frontWindow() const override { return front_; }
  std::vector<WindowId> windows() const override { return frontOrder_; }
  std::optional<int> processOf(WindowId window) const override;
  ResolvedApplication applicationOf(WindowId window) const override;
  std::vector<std::string> programNamesOf(WindowId window) const override;
  bool activate(WindowId window) override;
  void setFrontChanged(std::function<void()> handler) override { frontChanged_ = std::move(handler); }
  std::optional<std::string> problem() const override { return problem_; }

  struct Window;

 private:
  friend struct KWinCallbacks;
  void start();
  // Loads `text` under `pluginName` (replacing one loaded under that name) and
  // runs it; false with problem_ set when KWin refused.
  bool loadAndRun(const std::string& pluginName, const std::string& text, std::string& file);
  bool unload(const std::string& pluginName);
  Window* windowFor(const std::string& internalId);
  const Window* find(WindowId window) const;
  void serveSoon();
  bool startActivation(const std::string& internalId);
  void activationEnded();

  sd_bus* bus_ = nullptr;
  sd_bus_slot* object_ = nullptr;
  std::string uniqueName_, kwinOwner_;
  std::string frontFile_, activationFile_;
  bool frontLoaded_ = false, activationLoaded_ = false;
  bool activationInFlight_ = false;
  std::optional<std::string> queuedActivation_;  // KWin's id of the window asked for last
  std::optional<std::string> problem_;
  WindowId nextId_ = 1;
  std::map<std::string, std::unique_ptr<Window>> windows_;  // by KWin's internal id
  std::vector<WindowId> frontOrder_;  // least recently activated first
  std::optional<WindowId> front_;
  std::function<void()> frontChanged_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform::session
