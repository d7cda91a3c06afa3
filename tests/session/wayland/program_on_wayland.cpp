/*
 * Drives fcitx5, sway, wtype and the program under test through shell commands, and judges the
 * results by their output and exit status. One-shot runs end by themselves or at a timeout, while
 * a long-running program is tracked by its process id from start to SIGTERM. Changes that take
 * time, such as a window or a keyboard appearing, are polled for.
 */
#include "tests/session/wayland/program_on_wayland.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/foundation/user_defaults.h"

namespace velquin::session_testing {

namespace {

std::string fcitx(const std::string& method, const std::string& argument = "") {
  std::string command =
      "dbus-send --session --print-reply=literal --dest=org.fcitx.Fcitx5 /controller org.fcitx.Fcitx.Controller1." +
      method;
  if (!argument.empty()) command += " string:" + argument;
  return shell(command).output;
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \n");
  if (first == std::string::npos) return "";
  // "   pinyin\n" has its first kept character at 3 and its last at 8, so 6 characters remain.
  return text.substr(first, text.find_last_not_of(" \n") - first + 1);
}

// Each word in single quotes, for /bin/sh.
std::string quoted(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& word : words) {
    line += " '";
    // A quote inside a word closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += "'";
  }
  return line;
}

}  // namespace

InputFocus focusedInputContext() {
  InputFocus focus;
  std::istringstream info(fcitx("DebugInfo"));
  for (std::string line; std::getline(info, line);) {
    auto at = line.find("program:");
    if (at == std::string::npos || line.find("focus:1") == std::string::npos) continue;
    // The 8 is the length of "program:". An empty name gives "", the same as when no context has
    // the focus.
    focus.program = line.substr(at + 8, line.find(" frontend:", at) - at - 8);
    break;
  }
  focus.method = trimmed(fcitx("CurrentInputMethod"));
  return focus;
}

bool selectInFcitx5(const std::string& method) {
  // With --print-reply dbus-send waits for the answer, so an error reply shows in the exit status.
  return shell("dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /controller "
               "org.fcitx.Fcitx.Controller1.SetCurrentIM string:" + method).status == 0;
}

CommandResult runProgram(const std::string& args, const std::string& environment, double timeoutSeconds) {
  std::ostringstream command;
  // timeout sends SIGTERM at the limit and SIGKILL 2 seconds later, so a hung program cannot block
  // the test.
  command << "env " << environment << " timeout -k 2 " << timeoutSeconds << " " << VELQUIN_X11_BINARY << " " << args;
  return shell(command.str());
}

bool storeConfiguration(const std::string& json) {
  platform::UserDefaults::resetForTesting();
  auto defaults = platform::UserDefaults::standardUserDefaults();
  return defaults->setData(platform::Data(json.begin(), json.end()), "configuration.v1").has_value();
}

RunningProgram::RunningProgram(const std::string& log, const std::string& environment) {
  // The program's output goes to the log, leaving the echoed process id as the only standard
  // output to parse.
  auto started = shell("(env " + environment + " " + VELQUIN_X11_BINARY + " > " + log + " 2>&1 & echo $!)");
  pid_ = std::atoi(started.output.c_str());
  // A program that ends at once (a session it cannot serve) is not waited for.
  if (pid_ > 0 && eventually([&] { return kill(pid_, 0) != 0 || SessionRig::waitForSettingsWindow("", 0); }, 20) &&
      kill(pid_, 0) == 0)
    return;
  std::fprintf(stderr, "the program showed no settings window; its output:\n%s\n", shell("cat " + log).output.c_str());
  stop();
  pid_ = -1;
}

RunningProgram::~RunningProgram() { stop(); }

bool RunningProgram::stop() {
  // kill would take 0 or -1 as a group of processes or all of them, so such a pid must never reach
  // it.
  if (pid_ <= 0) return true;
  kill(pid_, SIGTERM);
  const bool ended = eventually([&] { return kill(pid_, 0) != 0; });
  // After a timeout the pid is kept, so that the destructor tries again.
  if (ended) pid_ = -1;
  return ended;
}

int virtualKeyboards() {
  auto inputs = shell("swaymsg -t get_inputs");
  int count = 0;
  for (auto at = inputs.output.find("\"0:0:virtual_keyboard\""); at != std::string::npos;
       at = inputs.output.find("\"0:0:virtual_keyboard\"", at + 1))
    ++count;
  return count;
}

Typist::Typist(const std::vector<std::string>& keys, double leadSeconds)
    : keyboardsBefore_(virtualKeyboards()),
      // The last key's keymap stays a moment, for the client to read that key with.
      // (wtype takes no sleep of 0 ms.)
      wtype_("wtype -s " + std::to_string(std::max(1, static_cast<int>(leadSeconds * 1000))) + " -d 25" +
             quoted(keys) + " -s 300 > /dev/null 2>&1") {
  // The new keyboard shows in the count while wtype still sleeps through its lead, so callers can
  // move the focus before the first key.
  ready_ = eventually([&] { return virtualKeyboards() > keyboardsBefore_; });
}

bool Typist::finished(double seconds) { return wtype_.waitForExit(seconds) == 0; }

}  // namespace velquin::session_testing
