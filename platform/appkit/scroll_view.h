// Stand-in for NSScrollView: a document view with its scroller settings.
#pragma once

#include <memory>
#include <string>

#include "platform/appkit/view.h"

namespace platform {

enum class BorderType { NoBorder = 0, LineBorder = 1, BezelBorder = 2, GrooveBorder = 3 };
inline constexpr BorderType NSBezelBorder = BorderType::BezelBorder;
const char* borderTypeName(BorderType type);

class ScrollView : public View {
 public:
  std::string className() const override { return "NSScrollView"; }
  // The document view is this view's one content subview (AppKit keeps it in
  // a clip view in between).
  const std::shared_ptr<View>& documentView() const { return documentView_; }
  void setDocumentView(std::shared_ptr<View> view);
  bool hasVerticalScroller() const { return verticalScroller_; }
  void setHasVerticalScroller(bool flag) { verticalScroller_ = flag; }
  bool hasHorizontalScroller() const { return horizontalScroller_; }
  void setHasHorizontalScroller(bool flag) { horizontalScroller_ = flag; }
  bool autohidesScrollers() const { return autohides_; }
  void setAutohidesScrollers(bool flag) { autohides_ = flag; }
  BorderType borderType() const { return border_; }
  void setBorderType(BorderType type) { border_ = type; }

 private:
  std::shared_ptr<View> documentView_;
  bool verticalScroller_ = false;
  bool horizontalScroller_ = false;
  bool autohides_ = false;
  BorderType border_ = BorderType::NoBorder;
};
using ScrollViewPtr = std::shared_ptr<ScrollView>;

}  // namespace platform
