/*
 * Builds the application and tray icons from PNGs compiled in as resources, one file per pixel
 * size, so that QIcon can choose the size nearest to what is asked for.
 */
#include "platform/session/appkit/application_icon.h"

#include <QString>

namespace platform::session {

namespace {

QIcon iconFromSizes(const QString& name, std::initializer_list<int> sizes) {
  QIcon icon;
  for (int size : sizes)
    icon.addFile(QStringLiteral(":/velquin/icons/%1-%2.png").arg(name).arg(size), QSize(size, size));
  return icon;
}

}  // namespace

QIcon applicationIcon() {
  // Built on the first call and shared by later ones.
  static const QIcon icon = iconFromSizes(QStringLiteral("org.velquin.Velquin"), {16, 22, 24, 32, 48, 64, 128, 256});
  return icon;
}

QIcon trayIcon(TrayImage image) {
  switch (image) {
    case TrayImage::Paused:
      return iconFromSizes(QStringLiteral("velquin-tray-paused"), {16, 22, 24, 32, 44, 48});
    case TrayImage::Problem:
      return iconFromSizes(QStringLiteral("velquin-tray-error"), {16, 22, 24, 32, 44, 48});
    case TrayImage::Normal:
      break;
  }
  // Normal arrives here through its break.
  return iconFromSizes(QStringLiteral("velquin-tray"), {16, 22, 24, 32, 44, 48});
}

}  // namespace platform::session
