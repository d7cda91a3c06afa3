#include "platform/session/appkit/key_hand_on.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/appkit/window.h"

namespace platform::session {

namespace {

// A window this transparent is not there for the eye.
constexpr double kUnseenAlpha = 0.05;
// How often the landing of the focus is looked for once the unseen window is
// off screen: the window manager moves it within a few milliseconds.
constexpr int kLandingPollMs = 4;
// How long the landing is waited for after the unseen window left the
// screen: longer than the refresh waits for its hand-back (1.0 s). Then the
// keys go to whichever window has the focus.
constexpr qint64 kLandingWaitMs = 1200;
// The longest hold in all: the refresh orders its window out 0.15 s after
// showing it, so a hold this old has lost its hand-off.
constexpr int kLongestHoldMs = 3000;
// When the watchdog releases a hold the main thread has not: a program that
// hangs must not keep the user's keyboard.
constexpr auto kWatchdogDelay = std::chrono::milliseconds(kLongestHoldMs + 500);

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

}  // namespace

// A thread of its own that ungrabs the keyboard when a hold's deadline
// passes; xcb connections may be used from any thread. Never destroyed, like
// the QApplication whose connection it uses.
class KeyHandOn::Watchdog {
 public:
  explicit Watchdog(xcb_connection_t* connection) : connection_(connection) {
    std::thread([this] { run(); }).detach();
  }
  void arm() {
    {
      std::lock_guard lock(mutex_);
      deadline_ = std::chrono::steady_clock::now() + kWatchdogDelay;
    }
    wake_.notify_all();
  }
  void disarm() {
    std::lock_guard lock(mutex_);
    deadline_.reset();
  }
  // Whether it released a hold since last asked.
  bool takeFired() {
    std::lock_guard lock(mutex_);
    return std::exchange(fired_, false);
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!deadline_) {
        wake_.wait(lock);
      } else if (std::chrono::steady_clock::now() < *deadline_) {
        wake_.wait_until(lock, *deadline_);
      } else {
        deadline_.reset();
        fired_ = true;
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
      }
    }
  }

  xcb_connection_t* connection_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool fired_ = false;
};

KeyHandOn& KeyHandOn::shared() {
  // Lives as long as the QApplication, whose child it is.
  static KeyHandOn* handOn = new KeyHandOn;
  return *handOn;
}

KeyHandOn::KeyHandOn() : QObject(QCoreApplication::instance()) {
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) connection_ = x11->connection();
  // Qt's connection: its own reader thread takes the events that arrive
  // while a request here waits for its reply.
  if (connection_) {
    static constexpr char kName[] = "_NET_ACTIVE_WINDOW";
    auto reply = owned(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof kName - 1, kName), nullptr));
    if (reply) activeWindowAtom_ = reply->atom;
  }
  landing_.setInterval(kLandingPollMs);
  connect(&landing_, &QTimer::timeout, this, [this] { releaseWhenFocusLanded(); });
  QCoreApplication::instance()->installEventFilter(this);
}

bool KeyHandOn::isUnseen(const Window& window) {
  return window.alphaValue() < kUnseenAlpha && window.ignoresMouseEvents();
}

void KeyHandOn::windowTakesFocus(QWidget* window) {
  if (!window) return;
  unseen_ = window;
  if (!connection_) return;  // no hold without X: what reaches the window is counted
  unseenId_ = static_cast<xcb_window_t>(window->winId());
  unseenLeft_ = false;
  landing_.stop();
  held_.start();
  if (holding_ && watchdog_->takeFired()) holding_ = false;
  if (!holding_) grab();
  if (holding_) {
    if (!watchdog_) watchdog_ = new Watchdog(connection_);
    watchdog_->arm();
    QTimer::singleShot(kLongestHoldMs, this, [this] {
      if (holding_ && held_.elapsed() >= kLongestHoldMs) release();
    });
  }
}

void KeyHandOn::windowComesOnScreen(QWidget* window) {
  // A Wayland compositor may give a new window the focus as it maps, before
  // the activation is asked for.
  if (!connection_ && window) unseen_ = window;
}

void KeyHandOn::grab() {
  // On the root window, which is always viewable; the reply makes sure the
  // server holds the keyboard before the activation request is sent.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, unseenId_), nullptr));
  auto reply = owned(xcb_grab_keyboard_reply(
      connection_,
      xcb_grab_keyboard(connection_, 0, tree ? tree->root : root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                        XCB_GRAB_MODE_SYNC),
      nullptr));
  // Another client holding the keyboard gets the keys anyway, not this one.
  holding_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void KeyHandOn::sayKeysNotHandedOn() {
  if (keysNotHandedOn_ == 0) return;
  std::fprintf(stderr,
               "velquin: 输入会话同步期间按下的 %d 个键落在了 Velquin 的同步窗口中，未能转交给前台程序"
               "（Wayland 合成器不允许程序代为输入），请重新输入。\n",
               keysNotHandedOn_);
  std::fflush(stderr);
  keysNotHandedOn_ = 0;
}

void KeyHandOn::windowLeftScreen(QWidget* window) {
  if (!connection_ && window == unseen_) {
    // Keys come until the compositor has moved the keyboard focus away
    // (Qt hears it after every key sent before), so they are said then.
    QWindow* handle = window->windowHandle();
    if (!handle || QGuiApplication::focusWindow() != handle) {
      sayKeysNotHandedOn();
    } else if (!focusLeft_) {
      focusLeft_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this, handle](QWindow* now) {
        if (now == handle) return;
        disconnect(focusLeft_);
        focusLeft_ = {};
        sayKeysNotHandedOn();
      });
    }
    return;
  }
  if (!holding_ || window != unseen_) return;
  unseenLeft_ = true;
  left_.start();
  releaseWhenFocusLanded();
  if (holding_) landing_.start();
}

void KeyHandOn::releaseWhenFocusLanded() {
  if (!holding_ || !unseenLeft_) return;
  if (left_.elapsed() >= kLandingWaitMs) {
    release();
    return;
  }
  auto focus = owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
      focus->focus == unseenId_)
    return;
  auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, focus->focus), nullptr));
  if (!tree || focus->focus == tree->root) return;
  // The window manager's active window: the focus is where it put it, not
  // somewhere on the way (the frame of the window that just went, say).
  auto active = owned(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, tree->root, activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (active && active->format == 32 && xcb_get_property_value_length(active.get()) >= 4) {
    const xcb_window_t activeWindow = *static_cast<xcb_window_t*>(xcb_get_property_value(active.get()));
    if (activeWindow == XCB_WINDOW_NONE || activeWindow == unseenId_) return;
    // The focus in the active window or one of its descendants.
    xcb_window_t window = focus->focus;
    while (window != activeWindow) {
      if (window == tree->root || window == XCB_WINDOW_NONE) return;
      auto up = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
      if (!up) return;
      window = up->parent;
    }
  }
  release();
}

void KeyHandOn::release() {
  landing_.stop();
  if (!holding_) return;
  holding_ = false;
  watchdog_->disarm();
  // The server now delivers the held keys, in order, to the focus.
  xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
  xcb_flush(connection_);
}

bool KeyHandOn::isInUnseenWindow(QObject* object) const {
  if (!unseen_) return false;
  if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window() == unseen_;
  if (auto* window = qobject_cast<QWindow*>(object)) return window == unseen_->windowHandle();
  return false;
}

bool KeyHandOn::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  if (!isInUnseenWindow(watched)) return false;
  // Counted once, at the top-level window Qt delivers it to first.
  if (!connection_ && type == QEvent::KeyPress && qobject_cast<QWindow*>(watched) &&
      !static_cast<QKeyEvent*>(event)->isAutoRepeat())
    ++keysNotHandedOn_;
  // Accepted as a plain key, a shortcut does not fire; and nothing in the
  // unseen window acts on it.
  event->accept();
  return true;
}

}  // namespace platform::session
