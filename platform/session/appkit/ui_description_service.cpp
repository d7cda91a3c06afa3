/*
 * Describes the running interface as text for D-Bus callers. registerOnSessionBus puts one virtual
 * object on the session bus; its handleMessage picks the reply by member name, either the retained
 * dump or a list measured from the live Qt widgets. That list takes in windows, open status menus,
 * the open panel and the about panel, in that order, and line() formats its records so that they
 * share one layout. Neither text is cached: both are gathered from the peers while the call is
 * being handled.
 */
#include "platform/session/appkit/ui_description_service.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>

#include "platform/appkit/dump.h"
#include "platform/appkit/status_bar.h"
#include "platform/session/appkit/about_panel.h"
#include "platform/session/appkit/open_panel_peer.h"
#include "platform/session/appkit/status_item_peer.h"
#include "platform/session/appkit/widget_peers.h"
#include "platform/session/appkit/window_peer.h"

namespace platform::session {

namespace {

constexpr const char* kPath = "/org/velquin/Inspector";

// Tabs separate fields and newlines separate records, so both become spaces in the name: a title
// of "Save", tab, "As" comes out as "Save As".
QString line(const QString& kind, const QString& name, const QRect& global, bool enabled) {
  QString clean = name;
  clean.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
      .arg(kind, clean)
      .arg(global.x())
      .arg(global.y())
      .arg(global.width())
      .arg(global.height())
      .arg(enabled ? 1 : 0);
}

// Only the corner needs mapping, since the size is the same on screen. The rectangle must be in
// the coordinates of the widget passed in, which is why rows go with the table's viewport.
QRect globalRect(const QWidget& widget, const QRect& local) {
  return QRect(widget.mapToGlobal(local.topLeft()), local.size());
}

// For a top-level window frameGeometry() is already in global coordinates and includes the window
// frame, so it is not mapped.
QString describeWidget(const QWidget& window, const QString& kind) {
  QString out = line(kind, window.windowTitle(), window.frameGeometry(), window.isEnabled());
  return out;
}

QString controlsOf(const WindowPeer& peer) {
  QString out = describeWidget(*peer.widget(), QStringLiteral("window"));
  for (const auto& view : peer.viewPeers()) {
    const QWidget* widget = view->widget();
    if (!widget->isVisible()) continue;
    const QString kind = QString::fromStdString(view->view()->className());
    QString name = widget->accessibleName();
    // Handled before the check for a name, so a table is listed even when it has none.
    if (auto* table = qobject_cast<const QTableView*>(widget)) {
      out += line(kind, name, globalRect(*widget, widget->rect()), widget->isEnabled());
      const auto* model = table->model();
      for (int row = 0; row < model->rowCount(); ++row) {
        QRect rect = table->visualRect(model->index(row, 0));
        // visualRect() covers the first cell only; the right edge is moved to the viewport's last
        // pixel to span the row. In a viewport 200 high, a row starting at 240 does not intersect
        // it and is skipped.
        rect.setRight(table->viewport()->width() - 1);
        if (!rect.intersects(table->viewport()->rect())) continue;
        out += line(QStringLiteral("row"), model->index(row, 0).data().toString(),
                    globalRect(*table->viewport(), rect), true);
      }
      continue;
    }
    // Leaves out unnamed stacks, containers and pictures. A switch shows no text of its own, so it
    // is listed even without a name.
    if (name.isEmpty() && kind != QLatin1String("NSSwitch")) continue;
    out += line(kind, name, globalRect(*widget, widget->rect()), widget->isEnabled());
    // The open list has a viewport of its own, so its items are mapped from there and not from the
    // combo box.
    if (auto* box = qobject_cast<const QComboBox*>(widget); box && box->view()->isVisible()) {
      const QAbstractItemView* list = box->view();
      for (int i = 0; i < box->count(); ++i) {
        out += line(QStringLiteral("popUpItem"), box->itemText(i),
                    globalRect(*list->viewport(), list->visualRect(list->model()->index(i, 0))), true);
      }
    }
  }
  return out;
}

// Two calls without arguments that return a string: answered directly, so no
// generated adaptor code is needed.
class InspectorObject : public QDBusVirtualObject {
 public:
  // The peers are also the QObject parent, so this object is deleted along with them.
  explicit InspectorObject(WidgetPeers& peers) : QDBusVirtualObject(&peers), peers_(peers) {}

  // handleMessage compares the same names by hand, so a method added here needs a branch there
  // too.
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.velquin.Inspector\">"
        "<method name=\"Dump\"><arg type=\"s\" direction=\"out\"/></method>"
        "<method name=\"Controls\"><arg type=\"s\" direction=\"out\"/></method>"
        "</interface>");
  }

  // False tells Qt the call was not handled, and the caller gets an error. D-Bus lets a call leave
  // out its interface, so an empty one is accepted.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString member = message.member();
    if (message.interface() != QLatin1String("org.velquin.Inspector") && !message.interface().isEmpty()) return false;
    if (member == QLatin1String("Dump")) return connection.send(message.createReply(dump()));
    if (member == QLatin1String("Controls")) return connection.send(message.createReply(controls()));
    return false;
  }

  QString dump() const {
    QString out;
    for (const auto& [window, peer] : peers_.windowPeers()) {
      if (!peer->window()->isVisible()) continue;
      out += QString::fromStdString(dumpViewTree(*peer->window()));
    }
    for (const auto& item : StatusBar::systemStatusBar().statusItems()) {
      if (item->button()) out += QStringLiteral("NSStatusItem title=\"%1\"\n").arg(QString::fromStdString(item->button()->title()));
      if (item->menu()) out += QString::fromStdString(dumpMenu(*item->menu()));
    }
    return out;
  }

  QString controls() const {
    QString out;
    for (const auto& [window, peer] : peers_.windowPeers())
      if (peer->widget()->isVisible()) out += controlsOf(*peer);
    for (const auto& item : peers_.statusItemPeers()) {
      QMenu* menu = item->menu();
      if (!menu || !menu->isVisible()) continue;
      out += line(QStringLiteral("menu"), QString(), menu->frameGeometry(), true);
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        out += line(QStringLiteral("menuItem"), action->text(), globalRect(*menu, menu->actionGeometry(action)),
                    action->isEnabled());
      }
    }
    if (const auto* panel = peers_.openPanelPeer(); panel && panel->dialog() && panel->dialog()->isVisible()) {
      out += describeWidget(*panel->dialog(), QStringLiteral("openPanel"));
      for (const auto& part : panel->dialog()->parts()) out += line(part.kind, part.name, part.global, part.enabled);
    }
    if (const auto* about = peers_.aboutPanel(); about && about->isVisible()) {
      out += describeWidget(*about, QStringLiteral("aboutPanel"));
      for (const QLabel* label : about->findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        // A label showing a picture has no text, so its accessible name stands in.
        const QString text = label->text().isEmpty() ? label->accessibleName() : label->text();
        out += line(QStringLiteral("aboutText"), text, globalRect(*label, label->rect()), true);
      }
    }
    return out;
  }

 private:
  WidgetPeers& peers_;
};

}  // namespace

void Inspector::registerOnSessionBus(WidgetPeers& peers) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Under the program's name when it holds it (RunningInstance), and at this
  // process's unique name in any case.
  bus.registerVirtualObject(QString::fromLatin1(kPath), new InspectorObject(peers));
}

}  // namespace platform::session
