// The Qt face of the retained AppKit objects. Whenever the event loop is about
// to wait, every peer is brought in line with its object: windows and their
// views, the status item, the open panel, the about panel. Input goes the
// other way at once, as the objects' own operations.
#pragma once

#include <QObject>
#include <QWidget>
#include <map>
#include <memory>

#include "platform/appkit/application.h"

namespace platform::session {

class AboutPanel;
class OpenPanelPeer;
class StatusItemPeer;
class WindowPeer;

class WidgetPeers : public QObject {
 public:
  // Needs the QApplication.
  static WidgetPeers& shared();

  // Follows the event loop from now on.
  void start();
  void sync();
  // The window to activate for activateIgnoringOtherApps: the about panel
  // when it was just ordered front, else the key window; shown, not yet
  // active. Null when there is none on screen.
  QWidget* activationTarget();
  // The retained window came on screen or left it: its peer follows at once
  // (the sync window's focus hand-off cannot wait for the loop to idle).
  void windowOrderedFront(Window& window);
  void windowLeftScreen(const Window& window);

  WindowPeer* peerOf(const Window& window) const;
  const std::map<const Window*, std::unique_ptr<WindowPeer>>& windowPeers() const { return windows_; }
  const std::vector<std::unique_ptr<StatusItemPeer>>& statusItemPeers() const { return statusItems_; }
  const OpenPanelPeer* openPanelPeer() const { return openPanel_.get(); }
  const AboutPanel* aboutPanel() const { return about_.get(); }

 private:
  WidgetPeers();
  ~WidgetPeers() override;
  void syncWindows();
  void syncStatusItems();
  void syncOpenPanel();
  void syncAboutPanel();

  std::map<const Window*, std::unique_ptr<WindowPeer>> windows_;
  std::map<const Window*, std::weak_ptr<Window>> watched_;
  std::vector<std::unique_ptr<StatusItemPeer>> statusItems_;
  std::unique_ptr<OpenPanelPeer> openPanel_;
  std::unique_ptr<AboutPanel> about_;
  int aboutShown_ = 0;
  bool syncing_ = false;
  bool started_ = false;
};

}  // namespace platform::session
