// The private sway session the wlroots tests run on (sway_rig beside this
// file), started once per test binary as an ordinary user (sway refuses
// root) and stopped when the binary ends. The test process takes the
// session's environment, so its own Wayland and D-Bus clients meet the rig's.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace velquin::session_testing {

class SwaySession {
 public:
  // Nothing started when sway is not installed: `missing()` says why.
  static SwaySession& shared();
  // A session of its own beside the shared one, stopped when it goes; the
  // test process keeps the shared session's environment.
  static std::unique_ptr<SwaySession> another();
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // Stops everything the session started.
  void stop();
  // The compositor's socket, as an absolute path.
  std::string waylandSocket() const;

  // Why the session cannot run here (sway not installed); empty when it runs.
  const std::string& missing() const { return missing_; }
  const std::string& directory() const { return dir_; }
  // The process of the rig's client in role TERMINAL (foot) or WECHAT (zenity).
  int pidOf(const std::string& role) const;

  // A sway IPC command; its exit status is swaymsg's.
  static int swaymsg(const std::string& command);
  // The app_id of the view sway gives the keyboard focus; empty when none has it.
  static std::string focusedAppId();
  // The title of the view sway gives the keyboard focus; empty when none has it.
  static std::string focusedTitle();
  // `[app_id=…] focus`: the user's choice of another window.
  static bool focus(const std::string& appId);

 private:
  explicit SwaySession(bool takeEnvironment);
  std::string dir_;
  std::string missing_;
  std::map<std::string, std::string> env_;
};

}  // namespace velquin::session_testing
