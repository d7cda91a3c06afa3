#include "platform/session/appkit/widget_peers.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWindow>
#include <algorithm>

#include "platform/appkit/open_panel.h"
#include "platform/appkit/status_bar.h"
#include "platform/appkit/window.h"
#include "platform/session/appkit/about_panel.h"
#include "platform/session/appkit/application_icon.h"
#include "platform/session/appkit/ui_description_service.h"
#include "platform/foundation/process_info.h"
#include "platform/session/appkit/open_panel_peer.h"
#include "platform/session/appkit/running_instance.h"
#include "platform/session/appkit/status_item_peer.h"
#include "platform/session/appkit/window_peer.h"

namespace platform::session {

WidgetPeers& WidgetPeers::shared() {
  // Lives as long as the QApplication, whose child it is.
  static WidgetPeers* peers = new WidgetPeers;
  return *peers;
}

// The parent is read once, here: were the QApplication not there yet, it would be null and nothing
// would own this object.
WidgetPeers::WidgetPeers() : QObject(QCoreApplication::instance()) {}

// Defined here because the header only forward-declares the peer types, and unique_ptr needs them
// complete to delete them.
WidgetPeers::~WidgetPeers() = default;

void WidgetPeers::start() {
  if (started_) return;
  started_ = true;
  // A plain start while the program runs reopens the running one instead;
  // a start at login (--background) finds it running and ends. Command-line
  // modes and scripted runs neither claim nor hand over.
  const auto& arguments = ProcessInfo::processInfo().arguments();
  const bool atLogin = arguments.size() == 2 && arguments[1] == "--background";
  const bool plainStart = arguments.size() <= 1 || atLogin;
  if (plainStart && !RunningInstance::claim() && (atLogin || RunningInstance::reopenRunning())) exitProcess(0);
  // Velquin's name where the desktop shows it: the tray item's Id and Title,
  // the windows' class (the desktop entries' StartupWMClass).
  QCoreApplication::setApplicationName(QStringLiteral("Velquin"));
  // Qt's own texts (the file dialog's labels and buttons) in the desktop's
  // language, as the platform's panels are.
  auto* translator = new QTranslator(this);
  if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  QGuiApplication::setWindowIcon(applicationIcon());
  // Ties the windows to the installed desktop entry.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.velquin.Velquin"));
  // The tray and the windows stay when the last window is hidden.
  QApplication::setQuitOnLastWindowClosed(false);
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] { sync(); });
  // The window manager gave the focus to one of the program's panels (the
  // about panel, the open panel): no retained window is key meanwhile. The
  // retained windows' peers follow their own activation; menus only borrow
  // the keyboard.
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
    if (!focus || (focus->type() & Qt::Popup) == Qt::Popup) return;
    for (const auto& [window, peer] : windows_)
      if (peer->widget()->windowHandle() == focus) return;
    Application::sharedApplication().panelBecameKey();
  });
  Inspector::registerOnSessionBus(*this);
  sync();
}

// A call that arrives while a pass is running, for instance from a peer's own sync, returns at
// once instead of changing the containers being walked.
void WidgetPeers::sync() {
  if (syncing_) return;
  syncing_ = true;
  syncWindows();
  syncStatusItems();
  syncOpenPanel();
  syncAboutPanel();
  syncing_ = false;
}

void WidgetPeers::syncWindows() {
  for (const auto& window : Application::sharedApplication().windows()) {
    auto& peer = windows_[window.get()];
    if (!peer) {
      peer = std::make_unique<WindowPeer>(window);
      watched_[window.get()] = window;
    }
  }
  // Windows that are gone take their peers with them.
  for (auto it = watched_.begin(); it != watched_.end();) {
    // A window goes when it was destroyed or is no longer listed. Both maps are erased together,
    // windows_ first, since its key is read from the entry that the next line removes.
    auto window = it->second.lock();
    const auto listed = Application::sharedApplication().windows();
    if (!window || std::find(listed.begin(), listed.end(), window) == listed.end()) {
      windows_.erase(it->first);
      it = watched_.erase(it);
    } else {
      ++it;
    }
  }
  QList<QAction*> shortcuts;
  for (const auto& item : statusItems_) shortcuts << item->shortcutActions();
  for (const auto& [window, peer] : windows_) {
    peer->sync();
    // A widget's actions make their shortcuts work in that window. The check matters on repeated
    // passes, as addAction would take out and reinsert an action already there.
    for (QAction* action : shortcuts)
      if (!peer->widget()->actions().contains(action)) peer->widget()->addAction(action);
  }
}

void WidgetPeers::syncStatusItems() {
  const auto items = StatusBar::systemStatusBar().statusItems();
  std::erase_if(statusItems_, [&](const std::unique_ptr<StatusItemPeer>& peer) {
    return std::find(items.begin(), items.end(), peer->item()) == items.end();
  });
  for (const auto& item : items) {
    auto found = std::find_if(statusItems_.begin(), statusItems_.end(),
                              [&](const std::unique_ptr<StatusItemPeer>& peer) { return peer->item() == item; });
    if (found == statusItems_.end()) statusItems_.push_back(std::make_unique<StatusItemPeer>(item));
  }
  for (const auto& peer : statusItems_) peer->sync();
}

void WidgetPeers::syncOpenPanel() {
  auto current = OpenPanel::current();
  // Also covers a closed panel: current is then null, differs from the held one, and the peer is
  // dropped. An unchanged panel keeps its peer.
  if (openPanel_ && openPanel_->panel() != current) openPanel_.reset();
  if (!current || openPanel_) return;
  QWidget* parent = nullptr;
  if (auto window = current->sheetParent())
    if (auto* peer = peerOf(*window)) parent = peer->widget();
  openPanel_ = std::make_unique<OpenPanelPeer>(current, parent);
}

void WidgetPeers::syncAboutPanel() {
  auto& application = Application::sharedApplication();
  // The count tells a new request from one already handled: going from 0 to 1 presents the panel
  // once, and later passes see 1 == 1 and leave it alone, even if the user has closed it. Two
  // requests between passes, 1 to 3, give one presentation, of the last panel.
  if (application.aboutPanelCount() == aboutShown_ || !application.lastAboutPanel()) return;
  aboutShown_ = application.aboutPanelCount();
  if (!about_) about_ = std::make_unique<AboutPanel>();
  about_->present(*application.lastAboutPanel());
}

// Syncs first so that a panel requested just before is already presented; a change in aboutShown_
// across that call is what reveals it.
QWidget* WidgetPeers::activationTarget() {
  const int aboutBefore = aboutShown_;
  sync();
  if (aboutShown_ != aboutBefore && about_) return about_.get();
  auto key = Application::sharedApplication().designatedKeyWindow();
  if (!key || !key->isVisible()) return nullptr;
  WindowPeer* peer = peerOf(*key);
  if (!peer || !peer->widget()->isVisible()) return nullptr;
  peer->activationRequested();
  return peer->widget();
}

void WidgetPeers::windowOrderedFront(Window& window) {
  auto& peer = windows_[&window];
  if (!peer) {
    // The window must already be owned by a shared_ptr, or shared_from_this throws.
    auto shared = std::static_pointer_cast<Window>(window.shared_from_this());
    peer = std::make_unique<WindowPeer>(shared);
    watched_[&window] = shared;
  }
  peer->sync();
}

void WidgetPeers::windowLeftScreen(const Window& window) {
  // Hidden, or minimized when the window went into the Dock.
  if (auto* peer = peerOf(window)) peer->sync();
}

// Uses find, as operator[] would insert a null peer that syncWindows would later dereference.
WindowPeer* WidgetPeers::peerOf(const Window& window) const {
  auto found = windows_.find(&window);
  return found == windows_.end() ? nullptr : found->second.get();
}

}  // namespace platform::session
