/*
 * Builds an Error's one-line text, in which localizedDescription appears twice: in quotes, then
 * again under UserInfo.
 */
#include "platform/foundation/error.h"

namespace platform {

std::string Error::description() const {
  std::string text = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription +
                     "\" UserInfo={NSLocalizedDescription=" + localizedDescription + "}";
  return text;
}

}  // namespace platform
