/*
 * Maps a font weight to its lower-case name; a value outside the enumeration gives "regular".
 */
#include "platform/appkit/color_font.h"

namespace platform {

const char* fontWeightName(FontWeight weight) {
  switch (weight) {
    case FontWeight::Regular: return "regular";
    case FontWeight::Medium: return "medium";
    case FontWeight::Semibold: return "semibold";
    case FontWeight::Bold: return "bold";
  }
  return "regular";
}

}  // namespace platform
