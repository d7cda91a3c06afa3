#include "platform/session/workspace/activation_order.h"

#include <algorithm>

namespace platform::session {

namespace {

// How long a request is taken to be on its way, and a user's choice to be
// worth restoring: window managers carry out activations well within this,
// even on a loaded machine. A request refused or never carried out is
// forgotten after it, so that the user coming to its window later is no
// landing.
constexpr double kRequestLifetime = 1.0;

}  // namespace

ActivationOrder& ActivationOrder::shared() {
  static ActivationOrder order;
  return order;
}

void ActivationOrder::forgetOld(double now) {
  std::erase_if(pending_, [now](const Request& request) { return now - request.sent > kRequestLifetime; });
  if (choice_ && now - choice_->seen > kRequestLifetime) choice_.reset();
}

void ActivationOrder::requested(WindowId window, double now) {
  forgetOld(now);
  // The window in front already: nothing changes, nothing lands.
  if (window == front_) return;
  pending_.push_back(Request{window, now});
}

std::optional<WindowId> ActivationOrder::changed(WindowId window, int pid, int ownPid, double now) {
  forgetOld(now);
  front_ = window;
  auto landed = std::find_if(pending_.begin(), pending_.end(), [window](const Request& r) { return r.window == window; });
  if (landed != pending_.end()) {
    // The window manager carries requests out in order: the earlier ones
    // landed unseen, or never will.
    pending_.erase(pending_.begin(), landed + 1);
    if (!choice_) return std::nullopt;
    if (choice_->window == window) {
      choice_.reset();  // the user's window is in front again
      return std::nullopt;
    }
    // This program's request overtook the user's choice.
    return choice_->window;
  }
  if (pid == ownPid) {
    // One of this program's own windows that it did not ask for (the user
    // clicked its settings window): the user's latest choice, kept by the
    // refresh itself.
    choice_.reset();
  } else if (!pending_.empty()) {
    choice_ = Choice{window, pid, now};
  } else {
    choice_.reset();  // nothing of this program's on its way: the change stands by itself
  }
  return std::nullopt;
}

std::optional<WindowId> ActivationOrder::overtakingChoice(double now) {
  forgetOld(now);
  if (!choice_) return std::nullopt;
  return choice_->window;
}

}  // namespace platform::session
