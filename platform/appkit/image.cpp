/*
 * Creates images through two factories and describes them for dumps. A symbol image exists only if
 * its name is in the fixed list, while the application icon carries a flag instead of a name. The
 * description is worked out from those two fields on demand.
 */
#include "platform/appkit/image.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace platform {
namespace {

// The SF Symbols this stand-in knows; any other name has no image, as an
// unknown name has none on the real system.
constexpr std::array<std::string_view, 12> kKnownSymbols = {
    "arrow.clockwise", "gearshape", "keyboard", "globe", "plus", "minus",
    "trash", "xmark", "checkmark", "pause.fill", "play.fill", "character.cursor.ibeam"};

}  // namespace

Image::Image(std::optional<std::string> symbolName, std::optional<std::string> accessibilityDescription,
             bool applicationIcon)
    : symbolName_(std::move(symbolName)),
      accessibilityDescription_(std::move(accessibilityDescription)),
      applicationIcon_(applicationIcon) {}

std::shared_ptr<Image> Image::imageWithSystemSymbolName(const std::string& name,
                                                        std::optional<std::string> accessibilityDescription) {
  // The match is exact and case-sensitive, so callers must be ready for a null result.
  if (std::find(kKnownSymbols.begin(), kKnownSymbols.end(), name) == kKnownSymbols.end()) return nullptr;
  return std::make_shared<Image>(name, std::move(accessibilityDescription), false);
}

std::shared_ptr<Image> Image::applicationIcon() {
  return std::make_shared<Image>(std::nullopt, std::nullopt, true);
}

// The icon flag is tested first, then the symbol name; plain "image" covers an object built with
// neither.
std::string Image::description() const {
  if (applicationIcon_) return "application icon";
  if (symbolName_) return "symbol \"" + *symbolName_ + "\"";
  return "image";
}

}  // namespace platform
