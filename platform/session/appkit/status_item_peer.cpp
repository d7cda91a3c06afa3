#include "platform/session/appkit/status_item_peer.h"

#include <QCursor>
#include <QKeySequence>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/session/appkit/application_icon.h"
#include "platform/session/appkit/view_peers.h"

namespace platform::session {

namespace {

// A key equivalent with its modifiers; Command is the Control key here, as
// the platform's conventions map it.
QKeySequence keySequence(const MenuItem& item) {
  if (item.keyEquivalent().empty()) return {};
  QString text;
  const auto mask = item.keyEquivalentModifierMask();
  if (mask & NSEventModifierFlagCommand) text += QStringLiteral("Ctrl+");
  if (mask & NSEventModifierFlagControl) text += QStringLiteral("Meta+");
  if (mask & NSEventModifierFlagOption) text += QStringLiteral("Alt+");
  if (mask & NSEventModifierFlagShift) text += QStringLiteral("Shift+");
  return QKeySequence(text + toQString(item.keyEquivalent()).toUpper());
}

// The trays of the living peers. The process ends with exit() from inside
// whatever handler terminated it, a panel's menu click among them: that
// click's reply may still wait in the item's own bus connection, unsent.
// Taking each item off the panel first releases its bus name, a round trip
// on that connection, which sends what is queued before it.
std::vector<QSystemTrayIcon*>& livingTrays() {
  static std::vector<QSystemTrayIcon*> trays;
  return trays;
}

void removeTraysAtExit() {
  for (QSystemTrayIcon* tray : livingTrays()) tray->hide();
}

}  // namespace

StatusItemPeer::StatusItemPeer(std::shared_ptr<StatusItem> item) : item_(std::move(item)) {
  static const bool removedAtExit = (livingTrays(), std::atexit(removeTraysAtExit) == 0);
  (void)removedAtExit;
  livingTrays().push_back(&tray_);
  QObject::connect(&tray_, &QSystemTrayIcon::activated, &tray_, [this](QSystemTrayIcon::ActivationReason reason) {
    // The X11 tray opens the context menu itself on a right click.
    if (reason == QSystemTrayIcon::Context && tray_.contextMenu()) return;
    if (menu_ && (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)) menu_->popup(QCursor::pos());
  });
}

StatusItemPeer::~StatusItemPeer() {
  std::erase(livingTrays(), &tray_);
  delete menu_;
}

void StatusItemPeer::rebuildMenu() {
  builtFrom_ = item_->menu();
  QMenu* previous = menu_;
  menu_ = new QMenu;
  if (builtFrom_) {
    for (long i = 0; i < builtFrom_->numberOfItems(); ++i) {
      auto source = builtFrom_->itemAtIndex(i);
      if (source->isSeparatorItem()) {
        menu_->addSeparator();
        continue;
      }
      QAction* action = menu_->addAction(toQString(source->title()));
      action->setEnabled(source->isEnabled());
      action->setShortcut(keySequence(*source));
      action->setShortcutContext(Qt::ApplicationShortcut);
      // The retained menu decides, as when a user picks its item.
      std::weak_ptr<Menu> weakMenu = builtFrom_;
      QObject::connect(action, &QAction::triggered, action, [weakMenu, i] {
        if (auto menu = weakMenu.lock()) menu->performActionForItemAtIndex(i);
      });
    }
  }
  tray_.setContextMenu(menu_);
  if (previous) previous->deleteLater();
}

QList<QAction*> StatusItemPeer::shortcutActions() const {
  QList<QAction*> actions;
  if (!menu_) return actions;
  for (QAction* action : menu_->actions())
    if (!action->shortcut().isEmpty()) actions << action;
  return actions;
}

void StatusItemPeer::sync() {
  if (item_->menu() != builtFrom_ || !menu_) rebuildMenu();
  const QString title = item_->button() ? toQString(item_->button()->title()) : QString();
  if (title != shownTitle_ || tray_.icon().isNull()) {
    shownTitle_ = title;
    tray_.setIcon(titleIcon(title.isEmpty() ? QStringLiteral("VQ") : title));
    tray_.setToolTip(title);
  }
  if (!tray_.isVisible()) tray_.show();
}

}  // namespace platform::session
