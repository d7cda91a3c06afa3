// Whether the desktop shows tray items at all: a StatusNotifierItem host
// (org.kde.StatusNotifierWatcher saying IsStatusNotifierHostRegistered) or an
// XEmbed system tray (the owner of the _NET_SYSTEM_TRAY_S<screen> selection).
// Without either, the tray item is nowhere to be seen and the settings window
// is the program's only face.
#pragma once

#include <xcb/xcb.h>

#include <QObject>
#include <QSocketNotifier>
#include <memory>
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
  ~TrayHostWatch() override;
  void connectToX();
  void checkXEmbedTray();
  void serveX();
  void update();

  // A connection of its own to the X server, so that the root window's and
  // the tray manager's structure events are selected for it alone: a new
  // manager announces itself with a MANAGER message on the root window, and
  // one that leaves destroys the window that owns the selection.
  xcb_connection_t* x_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  xcb_atom_t manager_ = XCB_ATOM_NONE;
  xcb_window_t owner_ = XCB_WINDOW_NONE;
  std::unique_ptr<QSocketNotifier> xEvents_;
  std::optional<bool> statusNotifierHost_;
  std::optional<bool> xembedTray_;
  std::optional<bool> reported_;
  unsigned askGeneration_ = 0;
};

}  // namespace platform::session
