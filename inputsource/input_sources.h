// The enabled keyboard input sources, the current one, and selection by
// identifier. Holds nothing: every call asks the system afresh, so a source
// the user has just enabled or disabled is seen at the next call.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/tis/text_input_sources.h"

namespace velquin {

// One enabled keyboard input source as the system lists it. `ref` keeps the
// system's object alive so that the source can be selected later; `id` and
// `name` are empty when the system reports none.
struct Source {
  platform::TISInputSourceRef ref;
  std::string id;
  std::string name;
};

namespace InputSources {

// The enabled, directly selectable keyboard sources, in the system's order:
// not sorted, filtered or made unique.
std::vector<Source> enabledSources();
// The current keyboard source's identifier; empty when it has none.
std::string currentSourceID();
// Makes the enabled source with `id` current. Already current: success without
// asking the system. Fails with ("Velquin", 1) when no enabled source has that
// id and ("TIS", status) when the system refuses; when the service cannot be
// reached, with the platform's error saying so. The result is not read back.
platform::Result<void> select(const std::string& id);
// One text property of a source; empty when the system has none.
std::string stringProperty(const platform::TISInputSourceRef& source, const std::string& key);

}  // namespace InputSources
}  // namespace velquin
