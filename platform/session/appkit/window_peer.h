// The Qt window of one retained window: built from its content view the first
// time it is shown, rebuilt when its tree gains or loses views, shown and
// hidden with it, never taking the focus by itself (activation is the
// application's). Closing or minimizing it by hand goes back to the window as
// close and miniaturize.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/appkit/window.h"
#include "platform/session/appkit/view_peers.h"

namespace platform::session {

class WindowPeer {
 public:
  explicit WindowPeer(std::shared_ptr<Window> window);
  ~WindowPeer();
  WindowPeer(const WindowPeer&) = delete;
  WindowPeer& operator=(const WindowPeer&) = delete;

  void sync();
  // The program asked the window manager to activate this window.
  void activationRequested();
  QWidget* widget() const { return widget_; }
  const std::shared_ptr<Window>& window() const { return window_; }
  // The peers of the views, in tree order.
  const std::vector<std::unique_ptr<ViewPeer>>& viewPeers() const { return peers_; }

 private:
  class TopLevel;
  void build();

  std::shared_ptr<Window> window_;
  QWidget* widget_;
  QWidget* content_ = nullptr;
  std::vector<std::unique_ptr<ViewPeer>> peers_;
  std::size_t builtViewCount_ = 0;
  bool placed_ = false;
  QElapsedTimer activationRequested_;
};

}  // namespace platform::session
