// Program identifiers: how a program without a desktop entry is known, from
// what its window says about itself: "wmclass:<class>" (its WM_CLASS class),
// else "exec:<name>" (its executable's name). None ends in ".desktop", so
// none is a desktop-entry id. The application chooser hands one on as the
// chosen item's path, and it opens as a bundle named by it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::session {

inline constexpr std::string_view kWindowClassPrefix = "wmclass:";
inline constexpr std::string_view kExecutablePrefix = "exec:";

// The name a program identifier stands for ("Zenity" for "wmclass:Zenity");
// nothing when `id` is none (a path, a desktop-entry id).
inline std::optional<std::string> programNameOf(std::string_view id) {
  for (auto prefix : {kWindowClassPrefix, kExecutablePrefix})
    if (id.starts_with(prefix) && id.size() > prefix.size() && id.find('/') == std::string_view::npos)
      return std::string(id.substr(prefix.size()));
  return std::nullopt;
}

}  // namespace platform::session
