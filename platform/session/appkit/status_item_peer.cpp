#include "platform/session/appkit/status_item_peer.h"

#include <QCursor>
#include <QKeySequence>
#include <iostream>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"
#include "platform/session/appkit/tray_host_watch.h"
#include "platform/session/appkit/view_peers.h"

namespace platform::session {

namespace {

constexpr const char* kPauseSymbol = "\u23F8";
constexpr const char* kNoTrayStatus = "桌面没有系统托盘，看不到Velquin的托盘图标：关闭此窗口即退出Velquin";
constexpr const char* kNoTrayLog =
    "velquin: 桌面没有系统托盘（既无 StatusNotifierItem 宿主，也无 XEmbed 托盘），看不到 Velquin 的托盘图标；"
    "关闭设置窗口即退出 Velquin。";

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
  // Command with "q" becomes "Ctrl+Q"; Command and Shift with "n" becomes "Ctrl+Shift+N".
  return QKeySequence(text + toQString(item.keyEquivalent()).toUpper());
}

// Whether a window's views show `text` in the error colour: the status line
// the button's tooltip repeats, while it reports a problem.
bool showsAsError(const View& view, const std::string& text) {
  if (const auto* field = dynamic_cast<const TextField*>(&view))
    if (field->stringValue() == text && field->textColor() == Color::systemRedColor()) return true;
  for (const auto& subview : view.subviews())
    if (showsAsError(*subview, text)) return true;
  return false;
}

bool anyWindowShown() {
  for (const auto& window : Application::sharedApplication().windows())
    if (window->isVisible() || window->isMiniaturized()) return true;
  return false;
}

bool startedAtLogin() {
  const auto& arguments = ProcessInfo::processInfo().arguments();
  return std::find(arguments.begin(), arguments.end(), "--background") != arguments.end();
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
  // Command-line modes and scripted runs keep to their own output: neither
  // the absence of a tray nor the window's closing is theirs to act on.
  const auto& arguments = ProcessInfo::processInfo().arguments();
  scriptedRun_ = !(arguments.size() <= 1 || startedAtLogin());
  auto& watch = TrayHostWatch::shared();
  watchConnection_ = QObject::connect(&watch, &TrayHostWatch::presenceChanged, [this](bool present) { trayHostChanged(present); });
  if (auto present = watch.present(); present && !*present) trayHostChanged(false);
}

void StatusItemPeer::makeTray() {
  static const bool removedAtExit = (livingTrays(), std::atexit(removeTraysAtExit) == 0);
  (void)removedAtExit;
  tray_ = std::make_unique<QSystemTrayIcon>();
  livingTrays().push_back(tray_.get());
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(), [this](QSystemTrayIcon::ActivationReason reason) {
    // The X11 tray opens the context menu itself on a right click.
    if (reason == QSystemTrayIcon::Context && tray_->contextMenu()) return;
    if (menu_ && (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)) menu_->popup(QCursor::pos());
  });
  tray_->setContextMenu(menu_);
  shownImage_.reset();
}

StatusItemPeer::~StatusItemPeer() {
  QObject::disconnect(watchConnection_);
  std::erase(livingTrays(), tray_.get());
  tray_.reset();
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
  if (tray_) tray_->setContextMenu(menu_);
  if (previous) previous->deleteLater();
}

QList<QAction*> StatusItemPeer::shortcutActions() const {
  QList<QAction*> actions;
  if (!menu_) return actions;
  for (QAction* action : menu_->actions())
    if (!action->shortcut().isEmpty()) actions << action;
  return actions;
}

TrayImage StatusItemPeer::image() const {
  const auto& button = item_->button();
  if (!button) return TrayImage::Normal;
  if (!button->toolTip().empty()) {
    for (const auto& window : Application::sharedApplication().windows())
      if (window->contentView() && showsAsError(*window->contentView(), button->toolTip())) return TrayImage::Problem;
  }
  // The paused title ends with the pause symbol.
  if (button->title().find(kPauseSymbol) != std::string::npos) return TrayImage::Paused;
  return TrayImage::Normal;
}

void StatusItemPeer::trayHostChanged(bool present) {
  // The watch reports changes only: each absence is said once.
  if (present) return;
  if (scriptedRun_) return;
  StatusBar::systemStatusBar().postUnavailableNotice(kNoTrayStatus);
  std::cerr << kNoTrayLog << std::endl;
  // With nowhere to show the item, the window is the only way to reach the
  // program: a hidden one (closed while a tray was there, or never opened at
  // login) comes up with the reason on its status line.
  if (!anyWindowShown()) MainQueue::main().async([] { Application::sharedApplication().reopen(); });
}

void StatusItemPeer::endWhenTheLastWindowCloses() {
  const bool shown = anyWindowShown();
  const bool closed = windowShown_ && !shown;
  windowShown_ = shown;
  if (closed && !scriptedRun_ && TrayHostWatch::shared().present() == false)
    MainQueue::main().async([] { Application::sharedApplication().terminate(); });
}

void StatusItemPeer::sync() {
  if (item_->menu() != builtFrom_ || !menu_) rebuildMenu();
  // Made once a tray is there: Qt chooses between a StatusNotifierItem and
  // the XEmbed tray once per process, when the first icon is made, and a
  // choice made with neither (at login, before the panel) would stay wrong.
  // Once made, the XEmbed icon docks again in any tray that comes.
  if (!tray_) {
    if (TrayHostWatch::shared().present() != true) {
      endWhenTheLastWindowCloses();
      return;
    }
    makeTray();
  }
  // The status line and the title change together with what they show.
  const auto& button = item_->button();
  QString toolTip = button ? toQString(button->toolTip()) : QString();
  if (toolTip.isEmpty()) toolTip = QStringLiteral("Velquin");
  const QString title = button ? toQString(button->title()) : QString();
  if (!shownImage_ || toolTip != tray_->toolTip() || title != shownTitle_) {
    shownTitle_ = title;
    const TrayImage now = image();
    if (now != shownImage_) tray_->setIcon(trayIcon(now));
    shownImage_ = now;
    if (tray_->toolTip() != toolTip) tray_->setToolTip(toolTip);
  }
  if (!tray_->isVisible()) tray_->show();
  endWhenTheLastWindowCloses();
}

}  // namespace platform::session
