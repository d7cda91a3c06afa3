/*
 * Answers the input-source calls straight from the simulated desktop's state in this process, so a
 * selection is never reported as pending and the service never as unavailable.
 */
#include "platform/tis/text_input_sources.h"

#include "platform/desktop/desktop.h"
#include "platform/tis/source_properties.h"

namespace platform {

std::optional<std::vector<TISInputSourceRef>> TISCreateInputSourceList(const CFDictionary* properties,
                                                                       bool includeAllInstalled) {
  std::vector<TISInputSourceRef> matching;
  for (const auto& source : Desktop::shared().inputSources()) {
    // Runs before the dictionary is consulted: asking for kTISPropertyInputSourceIsEnabled = false
    // without includeAllInstalled therefore gives an empty list.
    if (!includeAllInstalled && !source->enabled) continue;
    if (sourceMatches(source, properties)) matching.push_back(source);
  }
  // No match is an empty vector, not nullopt.
  return matching;
}

TISInputSourceRef TISCopyCurrentKeyboardInputSource() { return Desktop::shared().currentInputSource(); }

OSStatus TISSelectInputSource(const TISInputSourceRef& source) { return Desktop::shared().selectInputSource(source); }

// The simulated desktop lives in this process.
bool TISSelectionPending() { return false; }

bool TISSelectingCurrentSourceChangesNothing() { return false; }

// The simulated desktop models macOS's input session.
bool TISSelectionReachesTheFocusedClient() { return false; }

std::optional<Error> TISServiceUnavailable() { return std::nullopt; }

}  // namespace platform
