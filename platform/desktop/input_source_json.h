// The JSON form of an installed input source, shared by the desktop
// description file and the system state file.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/foundation/error.h"

namespace platform::desktop_json {

struct SourceList {
  std::vector<InputSourceRecord> sources;
  std::optional<std::size_t> currentIndex;  // the one marked "current"
};

// Fields in a fixed, readable order.
nlohmann::ordered_json sourceToJSON(const InputSourceRecord& source, bool current);
// `where` names the array in messages, e.g. "inputSources". The failure text
// says which entry and field is wrong.
std::expected<SourceList, std::string> sourcesFromJSON(const nlohmann::json& array, const std::string& where);

// Field readers with messages that name the field; `where` is its path.
std::expected<std::optional<std::string>, std::string> optionalString(const nlohmann::json& object,
                                                                      const char* key, const std::string& where);
std::expected<bool, std::string> boolean(const nlohmann::json& object, const char* key, bool fallback,
                                         const std::string& where);
// Rejects keys outside `known`, so a misspelt field is reported, not ignored.
std::expected<void, std::string> onlyKnownKeys(const nlohmann::json& object, std::initializer_list<const char*> known,
                                               const std::string& where);

}  // namespace platform::desktop_json
