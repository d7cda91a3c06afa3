/*
 * Shows the about window and fills it from an options map. The constructor builds the icon and
 * three labels once; present() sets their texts each time, so one panel can be shown again with
 * other options. The credits are reworded on each call to match whether the desktop has a tray at
 * that moment.
 */
#include "platform/session/appkit/about_panel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/session/appkit/application_icon.h"
#include "platform/session/appkit/tray_host_watch.h"
#include "platform/session/appkit/view_peers.h"

namespace platform::session {

namespace {

QString optionText(const AboutPanelOptions& options, const char* key) {
  auto found = options.find(key);
  // A missing option gives a null string, which present() treats like an empty one.
  if (found == options.end()) return {};
  if (const auto* text = std::get_if<std::string>(&found->second)) return toQString(*text);
  // Of attributed text only the characters are kept.
  return toQString(std::get<AttributedString>(found->second).text);
}

// The program runs on in the tray here, not in a menu bar, and only where the
// desktop has a tray: the credits say which holds now.
QString creditsOnThisDesktop(QString credits) {
  static const QString menuBarLine = QStringLiteral("关闭设置窗口后继续在菜单栏运行");
  // While it is not known whether there is a tray, one is assumed.
  const bool trayShown = TrayHostWatch::shared().present().value_or(true);
  // Matches this exact sentence; credits without it pass through unchanged.
  credits.replace(menuBarLine, trayShown ? QStringLiteral("关闭设置窗口后继续在系统托盘中运行")
                                         : QStringLiteral("桌面没有系统托盘：关闭设置窗口即退出"));
  return credits;
}

}  // namespace

AboutPanel::AboutPanel() : name_(new QLabel(this)), version_(new QLabel(this)), credits_(new QLabel(this)) {
  setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
  setWindowIcon(applicationIcon());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 24, 32, 24);
  layout->setSpacing(8);
  auto* icon = new QLabel(this);
  icon->setPixmap(applicationIcon().pixmap(64));
  icon->setAccessibleName(QStringLiteral("Velquin"));
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  QFont nameFont = name_->font();
  nameFont.setPixelSize(15);
  nameFont.setWeight(QFont::Bold);
  name_->setFont(nameFont);
  QFont small = version_->font();
  small.setPixelSize(11);
  version_->setFont(small);
  credits_->setFont(small);
  for (QLabel* label : {name_, version_, credits_}) {
    // Markup in an option is shown as typed, not rendered.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label, 0, Qt::AlignHCenter);
  }
  layout->insertSpacing(layout->indexOf(credits_), 6);
  setSizeGripEnabled(false);
}

void AboutPanel::present(const AboutPanelOptions& options) {
  const QString name = optionText(options, NSAboutPanelOptionApplicationName);
  const QString version = optionText(options, NSAboutPanelOptionApplicationVersion);
  name_->setText(name);
  setWindowTitle(name);
  // The platform's panel words it "Version …"; an empty version shows no line.
  version_->setText(version.isEmpty() ? QString() : QStringLiteral("版本 %1").arg(version));
  // A hidden label takes no room in the layout.
  version_->setVisible(!version.isEmpty());
  credits_->setText(creditsOnThisDesktop(optionText(options, NSAboutPanelOptionCredits)));
  adjustSize();
  // The size depends on the texts, so it is fixed anew after they are set; this replaces the
  // limits left by an earlier call.
  setFixedSize(sizeHint());
  // Activation follows from the application (activateIgnoringOtherApps).
  show();
  raise();
}

}  // namespace platform::session
