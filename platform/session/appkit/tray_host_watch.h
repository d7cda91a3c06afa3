// Whether the desktop shows tray items at all: a StatusNotifierItem host
// (org.kde.StatusNotifierWatcher saying IsStatusNotifierHostRegistered) or an
// XEmbed system tray (the owner of the _NET_SYSTEM_TRAY_S<screen> selection).
// Without either, the tray item is nowhere to be seen and the settings window
// is the program's only face.
#pragma once

#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>
#include <optional>

namespace platform::session {

class TrayHostWatch : public QObject {
  Q_OBJECT

 public:
  static TrayHostWatch& shared();

  // Unknown until both kinds of tray have answered once.
  std::optional<bool> present() const;

 signals:
  // Each time present() takes a new value, the first answer included.
  void presenceChanged(bool present);

 private slots:
  void askStatusNotifierWatcher();

 private:
  TrayHostWatch();
  void checkXEmbedTray();
  void update();

  QDBusServiceWatcher watcher_;
  // A tray manager announces itself with a MANAGER message but leaves
  // without one: its selection is looked at again every few seconds.
  QTimer xembedCheck_;
  std::optional<bool> statusNotifierHost_;
  std::optional<bool> xembedTray_;
  std::optional<bool> reported_;
  unsigned askGeneration_ = 0;
};

}  // namespace platform::session
