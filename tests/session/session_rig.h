// The private desktop session the real-session tests run on (tests/session/rig):
// started once per test binary, stopped when it ends. The test process takes
// the session's environment, so every program it starts runs there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velquin::session_testing {

struct CommandResult {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string output;
};

// Runs a shell command in the session; stdout and stderr together.
CommandResult shell(const std::string& command);

// Polls `condition` until it holds or `seconds` have passed: the rig's
// clients, window manager and fcitx5 answer asynchronously.
bool eventually(const std::function<bool()>& condition, double seconds = 5);

// Holds when `condition` holds at every look until `deadline`: what must not
// happen while the program could still act, where no event marks its end.
bool holdsUntil(const std::function<bool()>& condition, std::chrono::steady_clock::time_point deadline);

// How long after a front change the program may still act on it: its last
// activation attempt at 1.3 s, with the refresh that attempt starts.
constexpr std::chrono::milliseconds kAttemptsSpan{1300 + 500};

// A bus of its own (dbus-daemon with a minimal configuration): anyone may own
// any name, and nothing is started on demand. Stopped when it goes.
class PrivateBus {
 public:
  explicit PrivateBus(const std::string& directory, const std::string& name);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

// Every change of the window manager's active window from its start on, with
// the window's title read at once (the sync window is short-lived).
class ActiveWindowSpy {
 public:
  // Returns once the spy has logged the window active at its start.
  explicit ActiveWindowSpy(const std::string& log);
  ~ActiveWindowSpy();
  ActiveWindowSpy(const ActiveWindowSpy&) = delete;
  ActiveWindowSpy& operator=(const ActiveWindowSpy&) = delete;

  struct Entry {
    unsigned long window = 0;
    double time = 0;  // when the spy saw it, in seconds of the system clock
    std::string title;
  };
  std::vector<Entry> entries() const;
  bool started() const { return started_; }

 private:
  std::string log_;
  pid_t pid_ = -1;  // the spy's process group
  bool started_ = false;
};

// A child of the test started with /bin/sh -c, in a process group of its
// own, so that its exit status can be read; ended when it goes (SIGTERM,
// then SIGKILL when it does not end within 2 s).
class Process {
 public:
  explicit Process(const std::string& command);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once it ended within `seconds`; -1 when it did not end
  // (it is killed then) or did not exit normally.
  int waitForExit(double seconds);
  bool running() const;

 private:
  pid_t pid_ = -1;
};

class SessionRig {
 public:
  static SessionRig& shared();

  // The rig's clients by role: FINDER, TERMINAL (xterm through XIM),
  // DISCORD, WECHAT (zenity through the fcitx5 GTK module), PLAIN (an xterm
  // no desktop entry names).
  std::string window(const std::string& role) const;
  // The process of the role's client; WINDOW_MANAGER: openbox's.
  pid_t pid(const std::string& role) const;
  // The input context program name fcitx5 lists for the role's client.
  static std::string programOf(const std::string& role);

  // The EWMH activation request, as a pager or the user's click would make
  // it; returns once the window is active.
  void bringToFront(const std::string& role) const;
  std::string activeWindow() const;

  // What fcitx5 says about the input context that has the focus.
  struct Focus {
    std::string program;  // empty when none has it
    std::string method;
  };
  Focus focusedInputContext() const;
  // Every client back to the keyboard layout, the front one last: each is
  // brought to the front, given the layout once fcitx5 has its focus, and
  // read back. False, with the reason on standard error, when one is not.
  bool resetClients(const std::vector<std::string>& roles) const;
  // The rig's window that no desktop entry names (role PLAIN) in front: a
  // program started now has no application to switch for at its launch.
  void frontWithoutApplication() const;

  // The program in its default mode in the background, with `environment`
  // (NAME=VALUE words) and its output in the rig's program.log, started with
  // nothing in front that it would switch for (so its launch makes no switch
  // of its own); returns its process once it shows its settings window
  // (through its inspector on `bus`, the session bus when empty), -1 with
  // its output on standard error when it does not.
  int startProgram(const std::string& environment = "", const std::string& bus = "") const;

  // The running program's inspector (org.velquin.Inspector at
  // org.velquin.Velquin on the session bus, or on `bus` when given):
  // "Dump" or "Controls"; empty when no program answers.
  static std::string inspect(const std::string& method, const std::string& bus = "");
  // The dump's status line (the wrapping label of the settings window).
  static std::string statusLine(const std::string& bus = "");
  // Waits until a program started in its default mode shows its settings
  // window, which it does once it watches the front application.
  static bool waitForSettingsWindow(const std::string& bus = "", double seconds = 20);

  // The real-session program with `args`, within `timeoutSeconds`.
  CommandResult runProgram(const std::string& args, double timeoutSeconds = 20) const;
  // Writes the stored configuration the program reads at launch.
  bool storeConfiguration(const std::string& json) const;

  const std::string& directory() const { return dir_; }

 private:
  SessionRig();
  std::string dir_;
  std::map<std::string, std::string> env_;
};

}  // namespace velquin::session_testing
