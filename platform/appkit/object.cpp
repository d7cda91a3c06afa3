/*
 * Delivers an action by selector name to a weakly held target; the base object answers none, so
 * subclasses override performSelector to respond.
 */
#include "platform/appkit/object.h"

namespace platform {

bool Object::performSelector(const std::string&, const std::shared_ptr<Object>&) { return false; }

bool sendAction(const std::string& action, const std::weak_ptr<Object>& target,
                const std::shared_ptr<Object>& sender) {
  if (action.empty()) return false;
  auto receiver = target.lock();
  return receiver && receiver->performSelector(action, sender);
}

}  // namespace platform
