// The status item as a tray item (QSystemTrayIcon: a StatusNotifierItem over
// D-Bus where the desktop has a host, the X11 tray otherwise). Its image tells
// switching on, paused and a problem on the status line apart; its tooltip is
// the status line; its menu is built again whole whenever the item gets a new
// menu. Clicking the item opens the menu, as clicking a status item does.
//
// Where the desktop has no tray at all, the item cannot be seen: the program
// says so on standard error and on the status line, opens the settings window
// if it is hidden (a start at login, or a tray that left while the window was
// closed), and closing that window then ends the program.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

#include "platform/appkit/status_bar.h"
#include "platform/session/appkit/application_icon.h"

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
  // None until a tray is there to show it.
  QSystemTrayIcon* tray() { return tray_.get(); }
  // The menu's actions, for window shortcuts: key equivalents work while any
  // of the program's windows is active.
  QList<QAction*> shortcutActions() const;

 private:
  void makeTray();
  void rebuildMenu();
  TrayImage image() const;
  void trayHostChanged(bool present);
  void endWhenTheLastWindowCloses();

  std::shared_ptr<StatusItem> item_;
  // None until a tray is there to show it.
  std::unique_ptr<QSystemTrayIcon> tray_;
  QMetaObject::Connection watchConnection_;
  bool scriptedRun_ = false;
  QPointer<QMenu> menu_;
  std::shared_ptr<Menu> builtFrom_;
  std::optional<TrayImage> shownImage_;
  QString shownTitle_;
  bool windowShown_ = false;
};

}  // namespace platform::session
