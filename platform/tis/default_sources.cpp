// The system's Pinyin input modes, as macOS names them.
#include "platform/tis/default_sources.h"

namespace platform {

std::string defaultSimplifiedSourceID() { return "com.apple.inputmethod.SCIM.ITABC"; }
std::string defaultTraditionalSourceID() { return "com.apple.inputmethod.TCIM.Pinyin"; }

}  // namespace platform
