// Stand-in for a plain NSWindow: its properties, its visible, key and
// miniaturized states, and its content view tree.
//
// Key status follows the application (see Application): isKeyWindow is true
// only for the key window of an active program, and only while the window is
// on screen and not miniaturized.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/appkit/geometry.h"
#include "platform/appkit/object.h"
#include "platform/appkit/view.h"

namespace platform {

inline constexpr std::uint64_t NSWindowStyleMaskBorderless = 0;
inline constexpr std::uint64_t NSWindowStyleMaskTitled = 1;
inline constexpr std::uint64_t NSWindowStyleMaskClosable = 2;
inline constexpr std::uint64_t NSWindowStyleMaskMiniaturizable = 4;
inline constexpr std::uint64_t NSWindowStyleMaskResizable = 8;

inline constexpr std::uint64_t NSWindowCollectionBehaviorDefault = 0;
inline constexpr std::uint64_t NSWindowCollectionBehaviorCanJoinAllSpaces = 1;
inline constexpr std::uint64_t NSWindowCollectionBehaviorFullScreenAuxiliary = 256;

enum class BackingStore { Retained = 0, Nonretained = 1, Buffered = 2 };

class Window : public Object {
 public:
  // Height the title bar adds to a titled window's frame.
  static constexpr double kTitleBarHeight = 28;

  // initWithContentRect:styleMask:backing:defer:. The window starts hidden
  // and is listed by the application while it exists.
  static std::shared_ptr<Window> initWithContentRect(Rect contentRect, std::uint64_t styleMask,
                                                     BackingStore backing, bool defer);

  std::string className() const override { return "NSWindow"; }

  std::uint64_t styleMask() const { return styleMask_; }
  BackingStore backing() const { return backing_; }
  bool isDeferred() const { return defer_; }

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool flag) { releasedWhenClosed_ = flag; }
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha) { alpha_ = alpha; }
  bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
  void setIgnoresMouseEvents(bool flag) { ignoresMouseEvents_ = flag; }
  std::uint64_t collectionBehavior() const { return collectionBehavior_; }
  void setCollectionBehavior(std::uint64_t behavior) { collectionBehavior_ = behavior; }
  Size contentMinSize() const { return contentMinSize_; }
  void setContentMinSize(Size size) { contentMinSize_ = size; }

  Rect contentRect() const { return contentRect_; }
  // The content rectangle plus the title bar of a titled window.
  Rect frame() const;
  // Centres the frame on the main screen's visible frame (on 0,0 800×600
  // when there is no screen).
  void center();
  bool wasCentered() const { return centered_; }

  // makeKeyAndOrderFront: on screen and the application's key window. A
  // miniaturized window stays in the Dock: nothing changes.
  void makeKeyAndOrderFront();
  // orderOut: off screen; the key window role passes to another window.
  void orderOut();
  // performClose:/close: hides the window; a window released when closed is
  // no longer listed by the application.
  void close();
  // miniaturize: into the Dock (off screen, not key). deminiaturize: back on
  // screen, in front and key.
  void miniaturize();
  void deminiaturize();
  bool isMiniaturized() const { return miniaturized_; }
  // On screen: ordered in and not miniaturized.
  bool isVisible() const { return orderedIn_ && !miniaturized_; }
  bool isKeyWindow() const;
  // becomeKeyWindow: the window system made this window key (the user
  // clicked it, or the window manager gave it the focus); the application's
  // key window follows. The program itself uses makeKeyAndOrderFront.
  void becomeKeyWindow();

  const std::shared_ptr<View>& contentView() const { return contentView_; }

  // Use initWithContentRect.
  Window(Rect contentRect, std::uint64_t styleMask, BackingStore backing, bool defer);

 private:
  Rect contentRect_;
  std::uint64_t styleMask_;
  BackingStore backing_;
  bool defer_;
  std::string title_;
  bool releasedWhenClosed_ = true;  // AppKit's default for a plain NSWindow
  double alpha_ = 1;
  bool ignoresMouseEvents_ = false;
  std::uint64_t collectionBehavior_ = NSWindowCollectionBehaviorDefault;
  Size contentMinSize_;
  bool centered_ = false;
  bool orderedIn_ = false;
  bool miniaturized_ = false;
  std::shared_ptr<View> contentView_;
};
using WindowPtr = std::shared_ptr<Window>;

}  // namespace platform
