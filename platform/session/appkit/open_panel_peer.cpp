#include "platform/session/appkit/open_panel_peer.h"

#include <QDir>
#include <QLineEdit>
#include <QStandardPaths>
#include <QUrl>

#include "platform/session/appkit/view_peers.h"

namespace platform::session {

QStringList OpenPanelPeer::applicationFolders() {
  QStringList folders;
  for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
    if (QDir(folder).exists() && !folders.contains(folder)) folders << folder;
  return folders;
}

namespace {

// The panel's folder where it exists; an application folder of the platform
// (e.g. "/Applications") stands for the first applications folder here.
QString startingFolder(const OpenPanel& panel) {
  if (panel.directoryURL()) {
    const QString wanted = QString::fromStdString(panel.directoryURL()->string());
    if (QDir(wanted).exists()) return wanted;
  }
  const QStringList folders = OpenPanelPeer::applicationFolders();
  return folders.isEmpty() ? QDir::homePath() : folders.front();
}

QStringList nameFilters(const OpenPanel& panel) {
  for (const auto& type : panel.allowedContentTypes())
    if (type == UTType::applicationBundle()) return {QStringLiteral("应用 (*.desktop)")};
  return {};
}

}  // namespace

OpenPanelPeer::OpenPanelPeer(std::shared_ptr<OpenPanel> panel, QWidget* sheetParent)
    : panel_(std::move(panel)), dialog_(new QFileDialog(sheetParent)) {
  // Qt's own dialog: the same in every session, and in this process.
  dialog_->setOption(QFileDialog::DontUseNativeDialog);
  dialog_->setWindowModality(sheetParent ? Qt::WindowModal : Qt::ApplicationModal);
  dialog_->setWindowTitle(toQString(panel_->title()));
  dialog_->setAcceptMode(QFileDialog::AcceptOpen);
  dialog_->setFileMode(panel_->allowsMultipleSelection() ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (!panel_->canChooseDirectories()) dialog_->setOption(QFileDialog::ShowDirsOnly, false);
  if (auto filters = nameFilters(*panel_); !filters.isEmpty()) dialog_->setNameFilters(filters);
  dialog_->setDirectory(startingFolder(*panel_));
  QList<QUrl> sidebar;
  for (const QString& folder : applicationFolders()) sidebar << QUrl::fromLocalFile(folder);
  sidebar << QUrl::fromLocalFile(QDir::homePath());
  dialog_->setSidebarUrls(sidebar);
  // No completion pop-up under the name field: while it shows, it holds the
  // focus window, and keys the input method hands back late then land in the
  // field out of the order they were typed in.
  if (auto* name = dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setCompleter(nullptr);
  std::weak_ptr<OpenPanel> weak = panel_;
  QObject::connect(dialog_, &QDialog::finished, dialog_, [weak, dialog = dialog_.data()](int result) {
    auto answered = weak.lock();
    if (!answered || !answered->isSheetUp()) return;
    if (result == QDialog::Accepted) {
      std::vector<std::filesystem::path> urls;
      for (const QString& file : dialog->selectedFiles()) urls.emplace_back(file.toStdString());
      answered->answer(std::move(urls));
    } else {
      answered->cancel();
    }
  });
  dialog_->open();
}

OpenPanelPeer::~OpenPanelPeer() {
  if (dialog_) dialog_->deleteLater();
}

}  // namespace platform::session
