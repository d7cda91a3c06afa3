// fcitx5's own input methods for the two variants (fcitx5-chinese-addons'
// Pinyin, fcitx5-chewing's Chewing).
#include "platform/tis/default_sources.h"

namespace platform {

std::string defaultSimplifiedSourceID() { return "pinyin"; }
std::string defaultTraditionalSourceID() { return "chewing"; }

}  // namespace platform
