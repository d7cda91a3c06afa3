// A Qt Widgets program with one window and a line edit in it, for fcitx5's Qt
// frontend. DESKTOP_ENTRY (without ".desktop") becomes its Wayland app_id.
// Prints each line confirmed with Return.
//   qt_line_edit_client TITLE DESKTOP_ENTRY
#include <QApplication>
#include <QLineEdit>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qt_line_edit_client TITLE DESKTOP_ENTRY\n");
    return 2;
  }
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QString::fromUtf8(argv[2]));
  QLineEdit edit;
  edit.setWindowTitle(QString::fromUtf8(argv[1]));
  edit.resize(400, 40);
  QObject::connect(&edit, &QLineEdit::returnPressed, [&edit] {
    std::printf("%s\n", edit.text().toUtf8().constData());
    std::fflush(stdout);
    edit.clear();
  });
  edit.show();
  return app.exec();
}
