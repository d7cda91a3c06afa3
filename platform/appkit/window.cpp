/*
 * Keeps a window's geometry and its ordered-in and miniaturized flags, and reports each change of
 * state to the shared Application. Key status is not stored here but read back from the
 * Application. State changes set the flags first and then notify, so the Application sees the new
 * visibility.
 */
#include "platform/appkit/window.h"

#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"

namespace platform {

Window::Window(Rect contentRect, std::uint64_t styleMask, BackingStore backing, bool defer)
    : contentRect_(contentRect), styleMask_(styleMask), backing_(backing), defer_(defer),
      contentView_(std::make_shared<View>()) {}

std::shared_ptr<Window> Window::initWithContentRect(Rect contentRect, std::uint64_t styleMask,
                                                    BackingStore backing, bool defer) {
  auto window = std::make_shared<Window>(contentRect, styleMask, backing, defer);
  // Needs the finished shared pointer, so the constructor cannot do it; the view's link back is
  // weak, which avoids an ownership cycle.
  window->contentView_->setOwningWindow(window);
  Application::sharedApplication().windowCreated(window);
  return window;
}

Rect Window::frame() const {
  Rect frame = contentRect_;
  if (styleMask_ & NSWindowStyleMaskTitled) frame.height += kTitleBarHeight;
  return frame;
}

void Window::center() {
  auto screen = Screen::mainScreen();
  Rect area = screen ? screen->visibleFrame() : Rect{0, 0, 800, 600};
  // Centres the whole frame, title bar included: without a screen, titled 400×300 content has a
  // 400×328 frame and lands at x 200, y 136.
  Rect whole = frame();
  contentRect_.x = area.x + (area.width - whole.width) / 2;
  contentRect_.y = area.y + (area.height - whole.height) / 2;
  centered_ = true;
}

void Window::makeKeyAndOrderFront() {
  if (miniaturized_) return;
  orderedIn_ = true;
  // shared_from_this requires a window already owned by a shared_ptr.
  Application::sharedApplication().windowOrderedFront(std::static_pointer_cast<Window>(shared_from_this()));
}

void Window::orderOut() {
  orderedIn_ = false;
  Application::sharedApplication().windowLeftScreen(*this);
}

void Window::close() {
  orderOut();
  if (releasedWhenClosed_) Application::sharedApplication().windowReleased(*this);
}

void Window::miniaturize() {
  if (miniaturized_) return;
  // orderedIn_ stays as it was; isVisible turns false through this flag alone.
  miniaturized_ = true;
  Application::sharedApplication().windowLeftScreen(*this);
}

void Window::deminiaturize() {
  if (!miniaturized_) return;
  miniaturized_ = false;
  orderedIn_ = true;
  Application::sharedApplication().windowOrderedFront(std::static_pointer_cast<Window>(shared_from_this()));
}

void Window::becomeKeyWindow() {
  if (!isVisible()) return;
  Application::sharedApplication().windowBecameKey(std::static_pointer_cast<Window>(shared_from_this()));
}

bool Window::isKeyWindow() const { return Application::sharedApplication().keyWindow().get() == this; }

}  // namespace platform
