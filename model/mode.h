// The two Pinyin variants a rule can ask for, and their stored names.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velquin {

enum class Mode { simplified, traditional };

// Every mode, in the order pickers list them.
inline constexpr std::array allModes{Mode::simplified, Mode::traditional};

// The name a mode is stored under in the configuration document.
constexpr std::string_view rawValue(Mode mode) {
  switch (mode) {
    case Mode::simplified: return "simplified";
    case Mode::traditional: return "traditional";
  }
  return "simplified";
}

// The mode stored under `raw`, or nothing for any other text (exact match).
constexpr std::optional<Mode> modeFromRawValue(std::string_view raw) {
  for (Mode mode : allModes) {
    if (rawValue(mode) == raw) return mode;
  }
  return std::nullopt;
}

}  // namespace velquin
