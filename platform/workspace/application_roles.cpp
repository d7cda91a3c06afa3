// The simulated desktop's applications in the scripted runs' roles, under
// their macOS bundle identifiers.
#include "platform/workspace/application_roles.h"

namespace platform::roles {

std::string finder() { return "com.apple.finder"; }
std::string terminal() { return "com.apple.Terminal"; }
std::string safari() { return "com.apple.Safari"; }
std::string discord() { return "com.hnc.Discord"; }
std::string weChat() { return "com.tencent.xinWeChat"; }

}  // namespace platform::roles
