// What a TISInputSourceRef refers to: one input source's properties, as the
// Text Input Sources calls report them. Each edition fills these from its
// own system (the simulated desktop's sources, fcitx5's input methods).
#pragma once

#include <optional>
#include <string>

#include "platform/tis/text_input_sources.h"

namespace platform {

struct InputSourceRecord {
  std::optional<std::string> id;
  std::optional<std::string> localizedName;
  std::string category = kTISCategoryKeyboardInputSource;
  std::string type = kTISTypeKeyboardLayout;
  bool selectCapable = true;
  bool enabled = true;

  bool isInputMethod() const { return type != kTISTypeKeyboardLayout; }
};

}  // namespace platform
