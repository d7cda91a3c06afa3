// Stand-in for NSNotificationCenter as NSWorkspace's notification center.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* NSWorkspaceDidActivateApplicationNotification =
    "NSWorkspaceDidActivateApplicationNotification";
inline constexpr const char* NSWorkspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";
inline constexpr const char* NSWorkspaceSessionDidBecomeActiveNotification =
    "NSWorkspaceSessionDidBecomeActiveNotification";
// userInfo key of the activated application (a RunningApplication).
inline constexpr const char* NSWorkspaceApplicationKey = "NSWorkspaceApplicationKey";
// userInfo key present when the front window changed between two windows of
// one application (the real session, where input methods keep a context per
// window); AppKit posts no such change, nor does the simulated desktop.
inline constexpr const char* WorkspaceFrontWindowChangedKey = "WorkspaceFrontWindowChangedKey";

struct Notification {
  std::string name;
  std::map<std::string, std::any> userInfo;
};

class NotificationCenter {
 public:
  using Block = std::function<void(const Notification&)>;

  // addObserver:selector:name:object: with object nil; the block stands for the
  // observer and selector.
  void addObserver(const std::string& name, Block block);
  // Delivers at once, to every observer of that name, in registration order.
  void postNotification(const Notification& notification);
  std::size_t observerCount(const std::string& name) const;
  void removeAllObservers() { observers_.clear(); }

 private:
  std::vector<std::pair<std::string, Block>> observers_;
};

}  // namespace platform
