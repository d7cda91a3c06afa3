// Keys typed while an unseen window of this program has the keyboard focus
// are the user's keys for another program. An unseen window is nearly
// transparent and lets the mouse through (the input session refresh's sync
// window): nobody can see it has the focus, so nobody types into it.
//
// While such a window takes the focus and until the focus has landed in
// another window after it left the screen, the keyboard is held: an active
// synchronous grab of the keyboard, which makes the X server queue every key
// event, in order, instead of delivering it. Released, the server processes
// the queue as if the keys had been typed just then, so they reach the window
// that has the focus by then (the program handed back to), in the order
// typed, with nothing put in between. A watchdog thread releases a hold the
// main thread has not (a program that hangs). Keys that reach an unseen window all
// the same (the keyboard held by another client when the hold began) are
// never taken by this program's shortcuts.
//
// A Wayland compositor lets no client hold the keyboard or type for another,
// so there the refresh moves no focus at all (fcitx5's selection holds in the
// focused client). Keys an unseen window takes on Wayland all the same cannot
// be handed on: they are counted, and said on standard error once the window
// left the screen and the keyboard focus left it, so none goes unsaid.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <xcb/xcb.h>

namespace platform {
class Window;
}

namespace platform::session {

class KeyHandOn : public QObject {
 public:
  // Needs the QApplication.
  static KeyHandOn& shared();

  static bool isUnseen(const Window& window);

  // The unseen `window` is about to be activated: the keyboard is held from
  // before the window manager hears of it.
  void windowTakesFocus(QWidget* window);
  // The unseen `window` comes on screen (Wayland: its keys are counted from
  // now on).
  void windowComesOnScreen(QWidget* window);
  // The unseen `window` left the screen: the keyboard goes on as soon as the
  // focus is in another window.
  void windowLeftScreen(QWidget* window);
  bool isHolding() const { return holding_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Watchdog;
  KeyHandOn();
  void grab();
  void release();
  // Releases once the window manager's active window has the input focus
  // and is not the unseen window.
  void releaseWhenFocusLanded();
  bool isInUnseenWindow(QObject* object) const;
  void sayKeysNotHandedOn();

  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t activeWindowAtom_ = XCB_ATOM_NONE;
  QPointer<QWidget> unseen_;
  xcb_window_t unseenId_ = XCB_WINDOW_NONE;
  bool holding_ = false;
  bool unseenLeft_ = false;
  Watchdog* watchdog_ = nullptr;
  QTimer landing_;
  QElapsedTimer held_;
  QElapsedTimer left_;
  int keysNotHandedOn_ = 0;  // without a hold, since the last were said
  QMetaObject::Connection focusLeft_;
};

}  // namespace platform::session
