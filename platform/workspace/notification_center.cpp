#include "platform/workspace/notification_center.h"

#include <algorithm>

namespace platform {

void NotificationCenter::addObserver(const std::string& name, Block block) {
  observers_.emplace_back(name, std::move(block));
}

void NotificationCenter::postNotification(const Notification& notification) {
  // A copy, so that an observer may add or remove observers while it runs;
  // those changes take effect from the next post.
  const auto observers = observers_;
  for (const auto& [name, block] : observers)
    if (name == notification.name && block) block(notification);
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
  return static_cast<std::size_t>(
      std::count_if(observers_.begin(), observers_.end(), [&](const auto& entry) { return entry.first == name; }));
}

}  // namespace platform
