/*
 * Names border types and swaps the document view, detaching the old one before adding the new.
 */
#include "platform/appkit/scroll_view.h"

namespace platform {

const char* borderTypeName(BorderType type) {
  switch (type) {
    case BorderType::NoBorder: return "none";
    case BorderType::LineBorder: return "line";
    case BorderType::BezelBorder: return "bezel";
    case BorderType::GrooveBorder: return "groove";
  }
  return "?";
}

void ScrollView::setDocumentView(std::shared_ptr<View> view) {
  // Setting the same view again must not detach and re-add it.
  if (documentView_ == view) return;
  if (documentView_) documentView_->removeFromSuperview();
  documentView_ = std::move(view);
  if (documentView_) addSubview(documentView_);
}

}  // namespace platform
