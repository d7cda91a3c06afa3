// The input session refresh: selects a source, moves the key focus for a moment
// to a nearly invisible sync window of this program and hands it back, so the
// new source takes hold in the target application; then verifies the result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/process_info.h"
#include "platform/workspace/workspace.h"

namespace platform {
class Window;
}

namespace velquin {

// The error of a refresh after which the source did not hold.
platform::Error sessionDidNotHoldError();

class SessionSwitcher : public std::enable_shared_from_this<SessionSwitcher> {
 public:
  using Completion = std::function<void(platform::Result<void>)>;

  static std::shared_ptr<SessionSwitcher> create();

  // Calls `completion` at most once: before returning when the selection fails,
  // otherwise about 0.27 s later; never when the refresh is dropped.
  void refreshSession(const std::string& sourceID, const platform::RunningApplication& application,
                      Completion completion);
  // Drops any refresh in progress; safe when idle. A refresh that holds the
  // focus (its sync window is key) hands it back to its target first, or,
  // with the target gone, gives the front away; a hand-back already on its
  // way is followed until it lands, and the front given away when it cannot.
  void cancel();
  // The user brought this program forward, or asked for that (its settings
  // window shown): the refresh ends without moving the focus, and while the
  // user's activation of this program is on its way no refresh starts, since
  // its own activation and hand-back would withdraw it.
  void yieldToUser();
  bool isRefreshing() const { return targetPID.has_value(); }
  // Whether an activation notification for `pid` is one of the activations a
  // refresh made itself (its sync window, its hand-back), however late the
  // notification arrives. Each such activation answers true once.
  bool consumeOwnActivation(platform::pid_type pid);
  // Whether a hand-back this program asked for has not been seen landing yet:
  // its notification neither arrived nor overdue, and its target not seen in
  // front (`front` is the process in front now). Until it lands the system
  // may still show this program in front, the refresh over or not.
  bool handBackAwaited(platform::pid_type front);

  // Fields, in declaration order.
  std::shared_ptr<platform::Window> panel;
  std::int64_t generation = 0;
  std::optional<platform::pid_type> targetPID;

 private:
  SessionSwitcher() = default;
  // cancel() without the hand-back.
  void drop();
  void showSyncWindow();
  // Gives the focus back to `target`, or away when it can no longer take it;
  // true when the activation was granted but has not landed yet.
  bool handBack(const platform::RunningApplication& target, bool targetInFront);
  void noteOwnActivation(platform::pid_type pid);
  bool userActivationOnItsWay();
  // Follows a hand-back that has not landed yet: gives the front away once
  // the target is gone, or once the wait is over with nothing of this
  // program on screen.
  void followHandBack(const platform::RunningApplication& target);
  static void checkHandBack(std::weak_ptr<SessionSwitcher> weakSelf, std::int64_t generation,
                            platform::RunningApplication target, double waitUntil);
  // Drops the activations whose notification is overdue (taken as lost);
  // returns the time it judged by.
  double forgetLostOwnActivations();
  // An activation whose notification has not arrived yet, and until when it
  // is waited for: notifications later than that are taken as lost.
  struct OwnActivation {
    platform::pid_type pid;
    double until;
    bool seenInFront = false;  // landed; its notification may still come
  };
  std::vector<OwnActivation> ownActivations_;
  std::optional<platform::RunningApplication> target_;
  // The refresh's hand-back was granted but the target was not in front
  // right after it: it may still land.
  bool handBackOnItsWay_ = false;
  // Until when an activation of this program the user asked for may still be
  // on its way (no refresh starts before it lands or this passes).
  std::optional<double> userActivationUntil_;
  // The sync window key and this program active, then returnFocus; once the
  // input-source service has carried out the selection.
  static void handOff(std::weak_ptr<SessionSwitcher> weakSelf, std::int64_t generation,
                      platform::RunningApplication application, std::string sourceID, Completion completion,
                      double waitUntil);
  static void returnFocus(std::weak_ptr<SessionSwitcher> weakSelf, std::int64_t generation,
                          platform::RunningApplication application, std::string sourceID, Completion completion);
  static void verifyRefresh(std::weak_ptr<SessionSwitcher> weakSelf, std::int64_t generation,
                            platform::RunningApplication application, bool keyFlag, std::string sourceID,
                            Completion completion, double waitUntil);
};

// The --select-session launch mode: one refresh for the front application,
// then the process exits (0 verified, 1 failed, 2 nothing to refresh or no
// outcome within 2.0 s).
void runSelectSession(const std::shared_ptr<SessionSwitcher>& switcher, const std::string& sourceID);

}  // namespace velquin
