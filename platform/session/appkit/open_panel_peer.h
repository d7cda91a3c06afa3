// The open panel as an application chooser, window-modal on the window it
// is a sheet of (the window behind takes no input while it is up). It lists
// the applications a user can launch here by their localized names and
// icons, in name order, filtered as the user types; the running programs
// that have no desktop entry; and a window picked with the pointer.
// Answering the chooser answers the retained panel with the chosen entries'
// files, or a program identifier for a program without one.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/open_panel.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QWidget;

namespace platform::session {

class ApplicationChooser : public QDialog {
  Q_OBJECT
 public:
  // `ruled`: the identifiers that already have a rule, marked in the list.
  ApplicationChooser(const OpenPanel& panel, std::set<std::string> ruled, QWidget* parent);
  ~ApplicationChooser() override;

  // The chosen items' files or program identifiers, in list order.
  std::vector<std::filesystem::path> chosen() const;

  // What an inspector reads: the search field, the items shown, the
  // buttons and the hint line.
  struct Part {
    QString kind, name;
    QRect global;
    bool enabled;
  };
  std::vector<Part> parts() const;

 private:
  void filter(const QString& text);
  void pickWindow();
  void picked(std::optional<unsigned> window);
  QListWidgetItem* addProgram(const std::string& id, const std::string& name, const QString& detail);
  void selectOnly(QListWidgetItem* item);

  std::set<std::string> ruled_;
  QLineEdit* search_;
  QListWidget* list_;
  QListWidgetItem* runningHeader_;
  QPushButton* pick_;
  QPushButton* add_;
  QLabel* hint_;
};

class OpenPanelPeer {
 public:
  OpenPanelPeer(std::shared_ptr<OpenPanel> panel, QWidget* sheetParent);
  ~OpenPanelPeer();
  OpenPanelPeer(const OpenPanelPeer&) = delete;
  OpenPanelPeer& operator=(const OpenPanelPeer&) = delete;

  const std::shared_ptr<OpenPanel>& panel() const { return panel_; }
  ApplicationChooser* dialog() const { return dialog_; }

 private:
  std::shared_ptr<OpenPanel> panel_;
  QPointer<ApplicationChooser> dialog_;
};

}  // namespace platform::session
