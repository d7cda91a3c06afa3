// Stand-in for NSObject as AppKit uses it: a class name and the ability to
// answer an action by selector name (target/action).
#pragma once

#include <memory>
#include <string>

namespace platform {

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
  virtual std::string className() const { return "NSObject"; }
  // Runs the method behind `selector` and returns true, or returns false when
  // the object does not respond to it.
  virtual bool performSelector(const std::string& selector, const std::shared_ptr<Object>& sender);
};
using ObjectPtr = std::shared_ptr<Object>;

// NSApplication sendAction:to:from: with an explicit target. False when there
// is no action, the target is gone, or it does not respond.
bool sendAction(const std::string& action, const std::weak_ptr<Object>& target,
                const std::shared_ptr<Object>& sender);

// The target/action pair that controls and menu items carry. The target is
// not owned, as in AppKit.
struct TargetAction {
  std::weak_ptr<Object> target;
  std::string action;
  // Whether a target was set (it may be gone since), for dumps.
  bool targetSet = false;

  void setTarget(std::weak_ptr<Object> receiver) {
    target = std::move(receiver);
    targetSet = true;
  }

  bool send(const std::shared_ptr<Object>& sender) const { return sendAction(action, target, sender); }
};

}  // namespace platform
