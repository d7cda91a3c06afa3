// fcitx5's controller on the session bus (org.fcitx.Fcitx5, /controller,
// org.fcitx.Fcitx.Controller1) over sd-bus, as Text Input Sources uses it.
//
// What rarely changes is kept as a model, read asynchronously: the catalogue
// (AvailableInputMethods, some 700 entries because fcitx5 lists every
// keyboard layout), the current group's methods and whether fcitx5 owns its
// name. It is read once and again when fcitx5's owner changes, when fcitx5
// says its groups changed, after each listing (the group only) and when a
// lookup misses. Only the focus read and the selection wait for fcitx5, and
// never longer than the wait bound: inside the program's run loop that is a
// few tens of milliseconds, so a stalled fcitx5 never holds the loop; after a
// call it did not answer, calls fail at once until fcitx5 answers again.
//
// Every call is made with NoAutoStart: an input method the user has not
// started is reported, not started behind their back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::session::fcitx {

struct InputMethod {
  std::string uniqueName;  // e.g. "pinyin", "keyboard-us"
  std::string name;        // its display name
};

// Why a call did not give its answer.
struct Failure {
  enum class Kind {
    NotRunning,      // nobody owns fcitx5's name
    NoAnswer,        // fcitx5 (or whoever owns its name) did not answer in time
    Refused,         // fcitx5 answered with an error
    NoInputContext,  // no input context has the focus (the front window has none)
    BusGone,         // the session bus itself is gone
  };
  Kind kind;
  std::string errorName;  // the D-Bus error name, when there is one
  std::string message;    // the D-Bus error message, when there is one
};

// The input context that has the focus, as fcitx5's DebugInfo lists it, and
// the method it types with (CurrentInputMethod), read together.
struct Focus {
  std::string program;  // the program fcitx5 lists for the context
  std::string frontend; // "xim", "dbus", ...
  std::string method;
  bool front = true;    // the context belongs to the front program
};

// The program in front: its process, and the names the window system has
// for it from its front window (a Wayland app_id, KWin's resource class). A
// GTK program names its input contexts with its program name, which becomes
// its app_id too and need not be any of its process's names.
struct FrontProgram {
  int pid = 0;
  std::vector<std::string> windowNames;
};

template <typename T>
struct Answer {
  std::optional<T> value;
  std::optional<Failure> failure;  // set exactly when value is not
};

class Controller {
 public:
  static Controller& shared();

  // The current group's methods, in group order, with their display names
  // (absent when the catalogue has none). Answered from the model; waits
  // (bounded) only while the model has never been read.
  Answer<std::vector<std::pair<std::string, std::optional<std::string>>>> enabledMethods();
  // Every method fcitx5 has, in its order, from the model.
  Answer<std::vector<InputMethod>> availableMethods();
  // The display name of a method, from the model.
  std::optional<std::string> nameOf(const std::string& uniqueName);

  // The focused input context other than this program's own, with its
  // method: one round trip (DebugInfo and CurrentInputMethod together). A
  // read finished a moment ago is reused, so the calls of one step (the
  // verification and the status line after it) share it.
  Answer<Focus> focus();
  // SetCurrentIM, then the reply, waited for (bounded), when the front
  // program's context has the focus (DebugInfo, read first). Without one, a
  // command fails with NoInputContext; inside the run loop the selection is
  // held for the next focus read, which carries it out once that context has
  // the focus (after the refresh's focus change). Not sent while fcitx5
  // leaves calls unanswered.
  std::optional<Failure> select(const std::string& uniqueName);

  // A selection fcitx5 has not answered yet (it answered none within the
  // wait: the first use of an engine loads it, for a quarter of a second).
  bool selectionPending();

  // The failure of the most recent call, nothing when it succeeded.
  const std::optional<Failure>& lastFailure() const { return lastFailure_; }
  bool firstReadsAsACommand() const { return firstReadsAsACommand_; }

  // Serves the bus from an event loop: `watch` is given the bus descriptor,
  // must call process() whenever it is readable and when nextDue() has
  // passed, and returns what stops watching (when the bus is lost).
  using Watch = std::function<std::function<void()>(int descriptor)>;
  void attachToEventLoop(const Watch& watch);
  // A run that shows no window of its own before it has selected (the
  // one-refresh mode) may wait for fcitx5's first answers as a command does:
  // right after its start fcitx5 takes a fifth of a second to answer.
  void waitForTheFirstReadsAsACommand() { firstReadsAsACommand_ = true; }
  // A run that shows no display name (the one selection of a command) never
  // waits for the catalogue: the group alone says what is enabled, and the
  // catalogue is some 87 KB that fcitx5 takes milliseconds to send.
  void leaveNamesUnread() { namesUnread_ = true; }
  // Handles whatever the bus has for the model (replies, signals, timeouts).
  void process();
  // When a pending call's own time limit runs out, if one is pending; the
  // handler is told after every call sent, so it can look again.
  std::optional<std::chrono::microseconds> nextDue() const;
  void onCallSent(std::function<void()> handler) { callSent_ = std::move(handler); }
  // Where the front program is known (the application), the program in
  // front: a focused context is the front program's only when fcitx5's
  // program name for it is one of that process's names or its front
  // window's. Unset, any focused context but this program's own counts.
  void setFrontProgram(std::function<std::optional<FrontProgram>()> front) { frontProgram_ = std::move(front); }

  // Called when fcitx5 comes to own its name after it had none, and when the
  // session bus is lost. The program's side of start-up decides what follows.
  void onOwnerAppeared(std::function<void()> handler) { ownerAppeared_ = std::move(handler); }
  void onBusLost(std::function<void(const Failure&)> handler) { busLost_ = std::move(handler); }

  // fcitx5 is known not to own its name (the bus said so): a standing state,
  // unlike lastFailure(). False while that is not known yet.
  bool knownAbsent() const;
  // Told when the current group's methods or fcitx5's presence changed: a
  // method added or removed in fcitx5's configuration, fcitx5 started or
  // gone. Told from process() (the event loop), never inside a call's wait;
  // `wake` is how a change seen inside a wait asks the loop for a process().
  void addModelObserver(std::function<void()> observer) { modelObservers_.push_back(std::move(observer)); }
  void onModelChangeWaiting(std::function<void()> wake) { wakeForModelChange_ = std::move(wake); }
  // Reads the group again (once more after a read under way): fcitx5 announces
  // no change of a group's methods, so the program asks when the user may
  // have made one (its own window coming to the front after fcitx5's
  // configuration tool).
  void readGroupAgain();

  // How many controller calls have been sent (for the benchmarks and tests).
  std::uint64_t callsSent() const { return callsSent_; }

  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  struct Impl;

 private:
  Controller();
  ~Controller();

  // Whether a focused context is the front program's (see setFrontProgram).
  bool isFront(const Focus& focused) const;

  Impl* impl_;
  bool firstReadsAsACommand_ = false;
  bool namesUnread_ = false;
  std::optional<Failure> lastFailure_;
  std::function<void()> ownerAppeared_;
  std::function<void(const Failure&)> busLost_;
  std::function<void()> callSent_;
  std::function<std::optional<FrontProgram>()> frontProgram_;
  std::vector<std::function<void()>> modelObservers_;
  std::function<void()> wakeForModelChange_;
  bool modelChanged_ = false;
  std::uint64_t callsSent_ = 0;
  friend struct Impl;
};

}  // namespace platform::session::fcitx
