// The private KWin compositor the KDE Plasma tests run on (kwin_rig beside
// this file), started once per test binary as an ordinary user and stopped
// when the binary ends. The test process takes the session's environment, so
// its own D-Bus clients meet the rig's KWin.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace velquin::session_testing {

class KWinSession {
 public:
  // Nothing started when kwin_wayland is not installed: `missing()` says why.
  static KWinSession& shared();
  ~KWinSession();
  KWinSession(const KWinSession&) = delete;
  KWinSession& operator=(const KWinSession&) = delete;

  void stop();
  // Why the session cannot run here; empty when it runs.
  const std::string& missing() const { return missing_; }
  const std::string& directory() const { return dir_; }

  // Starts `zenity --entry` as the rig's user with the Wayland app_id `appId`
  // (GTK takes it from --name); KWin gives the new window the focus. The
  // window closes when the process is ended with `close`.
  pid_t openWindow(const std::string& appId);
  // Ends KWin (its windows go with it) and waits until it has; starts a new
  // KWin on the same bus and display. False when that failed.
  bool stopKWin();
  bool startKWin();
  // Starts the rig's real clients (kwin_rig clients); false, with the rig's
  // logs on standard error, when one did not come up.
  bool startClients();
  // Types `text` (lower-case letters, digits, spaces, "\n" for Return) on
  // KWin's keyboard, into whichever window has the focus; true once every key
  // went out.
  bool type(const std::string& text);
  // The process of the client in role NOTES (the GTK program) or TERMINAL (foot).
  pid_t pidOf(const std::string& role) const { return std::stoi(env_.at("PID_" + role)); }
  void close(pid_t window);

 private:
  KWinSession();
  bool runRig(const std::string& command);
  std::string dir_;
  std::string missing_;
  std::map<std::string, std::string> env_;
  std::vector<pid_t> windows_;
};

}  // namespace velquin::session_testing
