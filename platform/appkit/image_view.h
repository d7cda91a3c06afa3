// Stand-in for NSImageView.
#pragma once

#include <memory>
#include <string>

#include "platform/appkit/image.h"
#include "platform/appkit/view.h"

namespace platform {

// Shows a single image that it shares with other owners through a shared_ptr. The image may be
// null, both before one is set and after setImage(nullptr), so readers must check before using it.
class ImageView : public View {
 public:
  // imageViewWithImage:
  static std::shared_ptr<ImageView> imageViewWithImage(std::shared_ptr<Image> image) {
    auto view = std::make_shared<ImageView>();
    view->setImage(std::move(image));
    return view;
  }

  std::string className() const override { return "NSImageView"; }
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }

 private:
  std::shared_ptr<Image> image_;
};

}  // namespace platform
