// The status item's title and menu, the about panel, quitting and reopening.
#include "platform/foundation/bundle.h"
#include "switching/app_delegate.h"

namespace velquin {

namespace {

// The action is a method name sent to the target, which is held weakly so that the menu does not
// keep the delegate alive.
std::shared_ptr<platform::MenuItem> actionItem(const std::string& title, const std::string& action,
                                               const std::string& keyEquivalent,
                                               const std::weak_ptr<platform::Object>& target) {
  auto menuItem = platform::MenuItem::initWithTitle(title, action, keyEquivalent);
  menuItem->setTarget(target);
  return menuItem;
}

}  // namespace

// Builds a whole new menu and replaces the old one. The toggle's wording and the bar title are
// fixed from config.enabled at this moment, so call it again whenever that changes.
void AppDelegate::rebuildMenu() {
  auto menu = std::make_shared<platform::Menu>();
  // With no action or target, this line serves only as a heading.
  menu->addItemWithTitle("Velquin · 本地输入法切换", "", "");
  menu->addItem(platform::MenuItem::separatorItem());
  std::weak_ptr<platform::Object> target = weak_from_this();
  menu->addItem(actionItem(config.enabled ? "暂停自动切换" : "恢复自动切换", "toggleEnabled", "", target));
  // The key equivalent combines with Command by default, giving Command-comma here and Command-Q
  // for quitting.
  menu->addItem(actionItem("应用规则与输入法设置…", "showSettings", ",", target));
  menu->addItem(actionItem("关于Velquin…", "showAbout", "", target));
  menu->addItem(platform::MenuItem::separatorItem());
  menu->addItem(actionItem("退出Velquin", "quit", "q", target));
  item->setMenu(menu);
  if (auto button = item->button()) button->setTitle(config.enabled ? "VQ" : "VQ ⏸");
}

void AppDelegate::showSettings() { showSettingsWindow(); }

void AppDelegate::showAbout() {
  // A bundle without this key gives an empty version string.
  const std::string version =
      platform::Bundle::mainBundle().stringForInfoDictionaryKey("CFBundleShortVersionString").value_or("");
  const platform::AboutPanelOptions options = {
      {platform::NSAboutPanelOptionApplicationName, std::string("Velquin")},
      {platform::NSAboutPanelOptionApplicationVersion, version},
      {platform::NSAboutPanelOptionCredits,
       platform::AttributedString::initWithString(
           "按应用自动切换输入法\n规则仅存本机 · 沙盒禁止联网\n关闭设置窗口后继续在菜单栏运行")},
  };
  auto& application = platform::Application::sharedApplication();
  application.orderFrontStandardAboutPanelWithOptions(options);
  // Brings the app forward so that the panel does not open behind another app's windows.
  application.activateIgnoringOtherApps(true);
}

void AppDelegate::quit() { platform::Application::sharedApplication().terminate(); }

// The argument, which tells whether windows are visible, is ignored: the settings window is shown
// either way once built. Returning true lets the system carry on with its normal reopen handling.
bool AppDelegate::applicationShouldHandleReopen(bool) {
  // A --select-session run ends without ever building the window.
  if (window) showSettingsWindow();
  return true;
}

}  // namespace velquin
