// The open panel as a window-modal file dialog on the window it is a sheet
// of: the window behind takes no input while it is up. Applications are
// desktop entries in the XDG data directories' applications folders;
// answering the dialog answers the retained panel.
#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "platform/appkit/open_panel.h"

class QWidget;

namespace platform::session {

class OpenPanelPeer {
 public:
  OpenPanelPeer(std::shared_ptr<OpenPanel> panel, QWidget* sheetParent);
  ~OpenPanelPeer();
  OpenPanelPeer(const OpenPanelPeer&) = delete;
  OpenPanelPeer& operator=(const OpenPanelPeer&) = delete;

  const std::shared_ptr<OpenPanel>& panel() const { return panel_; }
  QFileDialog* dialog() const { return dialog_; }

  // The applications folders that exist, the user's own first.
  static QStringList applicationFolders();

 private:
  std::shared_ptr<OpenPanel> panel_;
  QPointer<QFileDialog> dialog_;
};

}  // namespace platform::session
