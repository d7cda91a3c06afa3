// A StatusNotifierWatcher and host on the private session's bus, as a desktop
// panel provides one: items register with it, and it reads an item's tooltip
// and its menu (com.canonical.dbusmenu) back, and picks menu entries the way
// a panel does when the user clicks them.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace velquin::testing {

class WatcherObject;

struct TrayMenuEntry {
  int id = 0;
  QString label;
  bool enabled = true;
  bool separator = false;
  // The key equivalent as dbusmenu gives it, e.g. "Control+comma".
  QString shortcut;
};

class TrayHost {
 public:
  TrayHost();
  ~TrayHost();
  bool ready() const { return ready_; }

  // Serves the bus until process `pid` has registered an item or `seconds`
  // passed. The calls below concern that item: other programs of the session
  // register theirs too (fcitx5 has one), in no fixed order.
  bool waitForItemOf(qint64 pid, double seconds);

  // Of the item waited for.
  QString toolTipTitle();
  // A text property of the item ("Id", "Title", "Status"); empty when unread.
  QString text(const QString& property);
  // The item's images (IconPixmap: ARGB32 in network byte order), smallest
  // first; empty when unread.
  struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
  };
  std::vector<Pixmap> iconPixmaps();
  // Reads the menu anew, from the path the item names for it now; empty when
  // either could not be read.
  std::vector<TrayMenuEntry> menu();
  // Picks entry `id` of the menu as last read: the item builds its menu anew
  // on every change, so ids are those of the last read.
  bool clickMenuEntry(int id);
  // The item's primary activation (a left click on it in the panel).
  bool activate(int x, int y);
  // Why the last pick or activation failed: the D-Bus error's name and message.
  const QString& lastError() const { return lastError_; }

  // Runs the test process's event loop for `seconds`, serving the bus.
  static void serve(double seconds);

 private:
  bool answered(const QDBusMessage& reply);

  QDBusConnection bus_;
  // Owned here: deleting it drops the calls the bus has already queued for
  // it, which would otherwise reach a host that is gone.
  std::unique_ptr<WatcherObject> watcher_;
  QStringList items_;
  QString item_;
  QString menuPath_;
  QString lastError_;
  bool ready_ = false;
  friend class WatcherObject;
};

}  // namespace velquin::testing
