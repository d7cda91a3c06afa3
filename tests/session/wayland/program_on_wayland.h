// The real-session program as a process on a private Wayland session (sway or
// KWin): started, asked, and read back through fcitx5 and its own inspector,
// as the X11 tests do on theirs. Whose the focused input context is and which
// method it types with come from fcitx5's controller; what the program shows
// from its inspector (SessionRig's static helpers, which ask the session bus).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/session/session_rig.h"

namespace velquin::session_testing {

// What fcitx5 says about the input context that has the focus: the program
// it belongs to (empty for the one context of all text-input-v3 clients, and
// "-" when none has the focus) and its method.
struct InputFocus {
  std::string program = "-";
  std::string method;
};
InputFocus focusedInputContext();
// fcitx5's SetCurrentIM: the method for the focused input context.
bool selectInFcitx5(const std::string& method);

// The program with `args` (`environment`: NAME=VALUE words before it), within
// `timeoutSeconds`.
CommandResult runProgram(const std::string& args, const std::string& environment = "", double timeoutSeconds = 20);
// The stored configuration the program reads at launch.
bool storeConfiguration(const std::string& json);

// The program in its default mode, its output in `log`; returns once it shows
// its settings window (its inspector answers), or -1 with its output on
// standard error. Ended with SIGTERM when the returned guard goes.
class RunningProgram {
 public:
  RunningProgram(const std::string& log, const std::string& environment = "");
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  // SIGTERM; true once it ended.
  bool stop();

 private:
  pid_t pid_ = -1;
};

// Text typed with a virtual keyboard (wtype) that exists before the client
// to type into gets the focus: sway 1.7 crashes when a virtual keyboard
// appears while fcitx5 holds its input-method keyboard grab, which it does
// while a text-input-v3 client (foot) has the focus. The keyboard is made at
// once; its keys come `leadSeconds` later, time for the focus change and the
// switch it makes. `keys`: wtype's words (text, and -k KEY for named keys).
class Typist {
 public:
  Typist(const std::vector<std::string>& keys, double leadSeconds);
  // Whether the keyboard is there (the compositor lists it) to type with.
  bool ready() const { return ready_; }
  // Once every key went out (wtype ended, its status 0).
  bool finished(double seconds = 20);

 private:
  int keyboardsBefore_;
  Process wtype_;
  bool ready_ = false;
};

// The compositor's virtual keyboards, as sway lists them.
int virtualKeyboards();

}  // namespace velquin::session_testing
