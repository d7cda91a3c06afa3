// The controller's action and delegate selectors, as controls send them.
#include <functional>
#include <unordered_map>

#include "switching/app_delegate.h"

namespace velquin {

// Maps a selector name to a parameterless method and runs it before returning; the sender is
// ignored, so checkboxChanged, for one, reads pauseButton itself.
bool AppDelegate::performSelector(const std::string& selector, const std::shared_ptr<platform::Object>&) {
  using Action = void (AppDelegate::*)();
  // Built once, on the first call; it holds member pointers, not an instance, so every controller
  // can share it.
  static const std::unordered_map<std::string, Action> actions = {
      {"quit", &AppDelegate::quit},
      {"showAbout", &AppDelegate::showAbout},
      {"toggleEnabled", &AppDelegate::toggleEnabled},
      {"checkboxChanged", &AppDelegate::checkboxChanged},
      {"woke", &AppDelegate::woke},
      {"showSettings", &AppDelegate::showSettings},
      {"refreshClicked", &AppDelegate::refreshClicked},
      {"sourcesChanged", &AppDelegate::sourcesChanged},
      {"addApp", &AppDelegate::addApp},
      {"changeRule", &AppDelegate::changeRule},
      {"removeRule", &AppDelegate::removeRule},
  };
  auto found = actions.find(selector);
  // Matching is exact: "updateStatus" names a real method but is not listed, so nothing runs.
  if (found == actions.end()) return false;
  std::invoke(found->second, this);
  return true;
}

}  // namespace velquin
