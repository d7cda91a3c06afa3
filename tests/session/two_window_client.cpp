// A client with two top-level windows, each with a line edit of its own (so
// fcitx5 gives each window an input context of its own), titled "TITLE 1"
// and "TITLE 2" and shown in this order, with WM_CLASS CLASS (instance: the
// class in lower case). Prints "window N ID" for each, then "N: TEXT" for
// each line confirmed with Return in window N.
//   two_window_client TITLE CLASS [PROPERTY=VALUE...]
// sets each PROPERTY (a UTF8_STRING, e.g. _GTK_APPLICATION_ID) on both
// windows before they are shown.
#include <xcb/xcb.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_atom_t intern(xcb_connection_t* connection, const std::string& name) {
  auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() < 3) {
    std::fprintf(stderr, "usage: two_window_client TITLE CLASS [PROPERTY=VALUE...]\n");
    return 2;
  }
  const QString name = arguments.at(1);
  const QByteArray wmClass = arguments.at(2).toLower().toUtf8() + '\0' + arguments.at(2).toUtf8() + '\0';
  auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
  std::vector<QWidget*> windows;
  for (int n = 1; n <= 2; ++n) {
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("%1 %2").arg(name).arg(n));
    auto* edit = new QLineEdit(window);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(edit);
    window->resize(300, 80);
    window->move(60 + 340 * (n - 1), 420);
    QObject::connect(edit, &QLineEdit::returnPressed, [n, edit] {
      std::printf("%d: %s\n", n, edit->text().toUtf8().constData());
      std::fflush(stdout);
      edit->clear();
    });
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (x11)
      xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(wmClass.size()), wmClass.constData());
    for (int i = 3; i < arguments.size(); ++i) {
      const QString assignment = arguments.at(i);
      const auto equals = assignment.indexOf('=');
      if (equals <= 0 || !x11) continue;
      const QByteArray property = assignment.left(equals).toUtf8();
      const QByteArray value = assignment.mid(equals + 1).toUtf8();
      xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, id, intern(x11->connection(), property.toStdString()),
                          intern(x11->connection(), "UTF8_STRING"), 8, static_cast<uint32_t>(value.size()),
                          value.constData());
    }
    windows.push_back(window);
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    windows[i]->show();
    std::printf("window %zu %llu\n", i + 1, static_cast<unsigned long long>(windows[i]->winId()));
  }
  std::fflush(stdout);
  return app.exec();
}
