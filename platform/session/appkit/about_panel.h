// The standard about panel: the application's icon, name and version, and
// the credits, in a small window of its own.
#pragma once

#include <QDialog>

#include "platform/appkit/application.h"

class QLabel;

namespace platform::session {

class AboutPanel : public QDialog {
 public:
  AboutPanel();
  // Shows the options given (name, version, credits) and fronts the panel.
  void present(const AboutPanelOptions& options);

 private:
  QLabel* name_;
  QLabel* version_;
  QLabel* credits_;
};

}  // namespace platform::session
