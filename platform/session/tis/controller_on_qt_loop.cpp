#include "platform/session/tis/controller_on_qt_loop.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/session/tis/fcitx_controller.h"

namespace platform::session::fcitx {

namespace {

// The bus descriptor, and a timer for the time limits of pending calls (the
// bus reports them only when asked).
struct Served {
  QSocketNotifier readable;
  QTimer due;

  explicit Served(int descriptor) : readable(descriptor, QSocketNotifier::Read) {
    due.setSingleShot(true);
    QObject::connect(&readable, &QSocketNotifier::activated, [this] { serve(); });
    QObject::connect(&due, &QTimer::timeout, [this] { serve(); });
  }

  void serve() {
    auto& controller = Controller::shared();
    controller.process();
    arm();
  }

  void arm() {
    auto next = Controller::shared().nextDue();
    if (!next) {
      due.stop();
      return;
    }
    const auto ms = (next->count() + 999) / 1000;
    due.start(static_cast<int>(ms > 60'000 ? 60'000 : ms));
  }
};

Served* served = nullptr;

}  // namespace

void serveControllerOnQtLoop() {
  auto& controller = Controller::shared();
  // A change seen inside a call's wait is told from the loop, right after.
  controller.onModelChangeWaiting([] {
    QTimer::singleShot(0, [] {
      Controller::shared().process();
      if (served) served->arm();
    });
  });
  controller.attachToEventLoop([](int descriptor) -> std::function<void()> {
    served = new Served(descriptor);
    served->arm();
    Controller::shared().onCallSent([] {
      if (served && !served->due.isActive()) served->arm();
    });
    return [] {
      if (!served) return;
      served->readable.setEnabled(false);
      served->due.stop();
    };
  });
}

}  // namespace platform::session::fcitx
