// Stand-in for Carbon's Text Input Sources service; each edition answers it from its own system.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/error.h"

namespace platform {

struct InputSourceRecord;  // platform/tis/input_source_record.h
using TISInputSourceRef = std::shared_ptr<InputSourceRecord>;
using OSStatus = std::int32_t;

// A CFDictionary/CFType value as these calls use it: a CFBoolean or a CFString.
using CFPropertyValue = std::variant<bool, std::string>;
using CFDictionary = std::map<std::string, CFPropertyValue>;

inline constexpr const char* kTISPropertyInputSourceID = "TISPropertyInputSourceID";
inline constexpr const char* kTISPropertyLocalizedName = "TISPropertyLocalizedName";
inline constexpr const char* kTISPropertyInputSourceCategory = "TISPropertyInputSourceCategory";
inline constexpr const char* kTISPropertyInputSourceType = "TISPropertyInputSourceType";
inline constexpr const char* kTISPropertyInputSourceIsSelectCapable = "TISPropertyInputSourceIsSelectCapable";
inline constexpr const char* kTISPropertyInputSourceIsEnabled = "TISPropertyInputSourceIsEnabled";

inline constexpr const char* kTISCategoryKeyboardInputSource = "TISCategoryKeyboardInputSource";
inline constexpr const char* kTISCategoryPaletteInputSource = "TISCategoryPaletteInputSource";
inline constexpr const char* kTISCategoryInkInputSource = "TISCategoryInkInputSource";

inline constexpr const char* kTISTypeKeyboardLayout = "TISTypeKeyboardLayout";
inline constexpr const char* kTISTypeKeyboardInputMethodWithoutModes = "TISTypeKeyboardInputMethodWithoutModes";
inline constexpr const char* kTISTypeKeyboardInputMethodModeEnabled = "TISTypeKeyboardInputMethodModeEnabled";
inline constexpr const char* kTISTypeKeyboardInputMode = "TISTypeKeyboardInputMode";
inline constexpr const char* kTISTypeCharacterPalette = "TISTypeCharacterPalette";

// The sources matching every entry of `properties` (all of them when null);
// only enabled ones unless `includeAllInstalled`. In the system's order.
std::optional<std::vector<TISInputSourceRef>> TISCreateInputSourceList(const CFDictionary* properties,
                                                                       bool includeAllInstalled);
// A property value, or nothing when the source has no such property.
std::optional<CFPropertyValue> TISGetInputSourceProperty(const TISInputSourceRef& source, const std::string& key);
TISInputSourceRef TISCopyCurrentKeyboardInputSource();
// 0 on success; otherwise the system's refusal status (-50 for a source that
// is not enabled or not select-capable).
OSStatus TISSelectInputSource(const TISInputSourceRef& source);

// True while the last TISSelectInputSource has been accepted but not yet
// carried out: the service took longer than the caller can wait (an input
// method engine loading). Reading the current source is worth waiting for
// until then. Always false where the selection is carried out at once.
bool TISSelectionPending();

// Whether selecting the source that is already current changes nothing (an
// input method's unfinished text included) while reading the current source
// costs a round trip to another process: then a selection goes out without
// that read first. False on macOS, where the read is local.
bool TISSelectingCurrentSourceChangesNothing();

// Whether a selection takes effect in the focused client at once, with no
// change of the keyboard focus: then the input session refresh leaves the
// focus where the user types. False on macOS, where the front application
// takes up a selection only once the focus has left it and come back.
bool TISSelectionReachesTheFocusedClient();

// Why the input-source service cannot be reached, in words a user can act
// on; nothing while it answers. On macOS the service is part of the system
// and always there; the real session's framework is a process of its own.
std::optional<Error> TISServiceUnavailable();

}  // namespace platform
