// Stand-in for NSImage: system symbol images and the application's icon. No
// pixels; an image is what it shows and how it is described to accessibility.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/object.h"

namespace platform {

class Image : public Object {
 public:
  // nullptr when the system has no symbol of that name.
  static std::shared_ptr<Image> imageWithSystemSymbolName(const std::string& name,
                                                          std::optional<std::string> accessibilityDescription);
  // The icon of the running program (NSApplication applicationIconImage).
  static std::shared_ptr<Image> applicationIcon();

  std::string className() const override { return "NSImage"; }
  const std::optional<std::string>& symbolName() const { return symbolName_; }
  const std::optional<std::string>& accessibilityDescription() const { return accessibilityDescription_; }
  bool isApplicationIcon() const { return applicationIcon_; }
  // How dumps name the image: `symbol "arrow.clockwise"` or `application icon`.
  std::string description() const;

  // Use the factories above.
  Image(std::optional<std::string> symbolName, std::optional<std::string> accessibilityDescription,
        bool applicationIcon);

 private:
  std::optional<std::string> symbolName_;
  std::optional<std::string> accessibilityDescription_;
  bool applicationIcon_ = false;
};
using ImagePtr = std::shared_ptr<Image>;

}  // namespace platform
