// The properties of a source record and the matching against a property
// dictionary, the same in both editions: only where the records come from
// differs.
#include "platform/tis/source_properties.h"

#include "platform/tis/input_source_record.h"

namespace platform {

std::optional<CFPropertyValue> TISGetInputSourceProperty(const TISInputSourceRef& source, const std::string& key) {
  if (!source) return std::nullopt;
  auto text = [](const std::optional<std::string>& value) -> std::optional<CFPropertyValue> {
    if (!value) return std::nullopt;
    return CFPropertyValue(*value);
  };
  if (key == kTISPropertyInputSourceID) return text(source->id);
  if (key == kTISPropertyLocalizedName) return text(source->localizedName);
  if (key == kTISPropertyInputSourceCategory) return CFPropertyValue(source->category);
  if (key == kTISPropertyInputSourceType) return CFPropertyValue(source->type);
  if (key == kTISPropertyInputSourceIsSelectCapable) return CFPropertyValue(source->selectCapable);
  if (key == kTISPropertyInputSourceIsEnabled) return CFPropertyValue(source->enabled);
  return std::nullopt;
}

bool sourceMatches(const TISInputSourceRef& source, const CFDictionary* properties) {
  if (!properties) return true;
  for (const auto& [key, wanted] : *properties) {
    // A key the source does not have never matches, as on the system.
    auto value = TISGetInputSourceProperty(source, key);
    if (!value || *value != wanted) return false;
  }
  return true;
}

}  // namespace platform
