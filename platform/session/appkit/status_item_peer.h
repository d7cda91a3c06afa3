// The status item as a tray item (QSystemTrayIcon: a StatusNotifierItem over
// D-Bus where the desktop has a host, the X11 tray otherwise). Its image shows
// the button's title; its menu is built again whole whenever the item gets a
// new menu. Clicking the item opens the menu, as clicking a status item does.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

#include "platform/appkit/status_bar.h"

namespace platform::session {

class StatusItemPeer {
 public:
  explicit StatusItemPeer(std::shared_ptr<StatusItem> item);
  ~StatusItemPeer();
  StatusItemPeer(const StatusItemPeer&) = delete;
  StatusItemPeer& operator=(const StatusItemPeer&) = delete;

  void sync();
  const std::shared_ptr<StatusItem>& item() const { return item_; }
  QMenu* menu() const { return menu_; }
  QSystemTrayIcon& tray() { return tray_; }
  // The menu's actions, for window shortcuts: key equivalents work while any
  // of the program's windows is active.
  QList<QAction*> shortcutActions() const;

 private:
  void rebuildMenu();

  std::shared_ptr<StatusItem> item_;
  QSystemTrayIcon tray_;
  QPointer<QMenu> menu_;
  std::shared_ptr<Menu> builtFrom_;
  QString shownTitle_;
};

}  // namespace platform::session
