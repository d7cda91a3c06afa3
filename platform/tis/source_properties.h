// Matching a source record against a TISCreateInputSourceList property
// dictionary.
#pragma once

#include "platform/tis/text_input_sources.h"

namespace platform {

// True when the source has every entry of `properties` (always, without a
// dictionary).
bool sourceMatches(const TISInputSourceRef& source, const CFDictionary* properties);

}  // namespace platform
