/*
 * Converts input source records to JSON objects and reads lists of them back. Both directions go
 * through the same two name tables, so a category or type that is written out can be read in
 * again. Reading is strict: each entry has its keys checked first, then its fields one by one, and
 * the first problem ends the read with a message that gives its position. The position text is
 * passed down from the caller, which lets the small readers serve other JSON objects too.
 */
#include "platform/desktop/input_source_json.h"

#include <array>
#include <utility>

namespace platform::desktop_json {

using nlohmann::json;

namespace {

// Short names in the files for the system's category and type constants.
constexpr std::array<std::pair<const char*, const char*>, 3> kCategories{{
    {"keyboard", kTISCategoryKeyboardInputSource},
    {"palette", kTISCategoryPaletteInputSource},
    {"ink", kTISCategoryInkInputSource},
}};
// The size must equal the number of entries: a slot left unfilled would hold null pointers, which
// the lookups below would then compare with text.
constexpr std::array<std::pair<const char*, const char*>, 5> kTypes{{
    {"keyboardLayout", kTISTypeKeyboardLayout},
    {"inputMethod", kTISTypeKeyboardInputMethodWithoutModes},
    {"inputMethodWithModes", kTISTypeKeyboardInputMethodModeEnabled},
    {"inputMode", kTISTypeKeyboardInputMode},
    {"characterPalette", kTISTypeCharacterPalette},
}};

// The inverse of fromShortName. The size is a template parameter so that one function serves both
// tables, and the comparison is by content because value is a std::string.
template <std::size_t N>
std::string shortName(const std::array<std::pair<const char*, const char*>, N>& table, const std::string& value) {
  for (const auto& [name, constant] : table)
    if (value == constant) return name;
  return value;  // not one of ours: kept as the system's own text
}

// Turns a short name into the system constant. An absent key gives the fallback, which is already
// a constant and not a short name; a null value is an error.
template <std::size_t N>
std::expected<std::string, std::string> fromShortName(const std::array<std::pair<const char*, const char*>, N>& table,
                                                      const json& object, const char* key, const char* fallback,
                                                      const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return std::string(fallback);
  // A value that is not a string skips the lookup and ends in the same error as an unknown name.
  if (it->is_string()) {
    const auto& text = it->get_ref<const std::string&>();
    for (const auto& [name, constant] : table)
      if (text == name) return std::string(constant);
    // The system's own constant text, as shortName keeps ones it has no name for.
    if (text.starts_with("TIS")) return text;
  }
  // Builds the list from the table, so a new entry shows up in the message by itself. For a bad
  // category in the first source it reads: inputSources[0].category must be one of "keyboard",
  // "palette", "ink".
  std::string allowed;
  for (const auto& entry : table) allowed += (allowed.empty() ? "\"" : ", \"") + std::string(entry.first) + "\"";
  return std::unexpected(where + "." + key + " must be one of " + allowed);
}

}  // namespace

// Absent and null both give an empty optional, while "" is kept as a string that is present. The
// outer result fails only on another type.
std::expected<std::optional<std::string>, std::string> optionalString(const json& object, const char* key,
                                                                      const std::string& where) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(where + "." + key + " must be a string or null");
  return std::optional<std::string>(it->get<std::string>());
}

// Unlike optionalString, this refuses null; numbers such as 0 and 1 are refused as well.
std::expected<bool, std::string> boolean(const json& object, const char* key, bool fallback,
                                         const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_boolean()) return std::unexpected(where + "." + key + " must be true or false");
  return it->get<bool>();
}

// Expects an object, so callers test is_object first. Refusing unknown keys keeps a misspelled
// optional field, say "enabeld", from silently falling back to its default.
std::expected<void, std::string> onlyKnownKeys(const json& object, std::initializer_list<const char*> known,
                                               const std::string& where) {
  for (const auto& item : object.items()) {
    bool isKnown = false;
    for (const char* key : known) isKnown = isKnown || item.key() == key;
    if (!isKnown) return std::unexpected(where + " has an unknown field \"" + item.key() + "\"");
  }
  return {};
}

// Uses ordered_json so that the keys come out in the order they are set here; the plain json type
// would sort them.
nlohmann::ordered_json sourceToJSON(const InputSourceRecord& source, bool current) {
  using ordered = nlohmann::ordered_json;
  ordered object = ordered::object();
  // Both branches are wrapped because the conditional needs a single type. A missing identifier is
  // written as null, which optionalString reads back as empty.
  object["id"] = source.id ? ordered(*source.id) : ordered(nullptr);
  object["localizedName"] = source.localizedName ? ordered(*source.localizedName) : ordered(nullptr);
  object["category"] = shortName(kCategories, source.category);
  object["type"] = shortName(kTypes, source.type);
  object["selectCapable"] = source.selectCapable;
  object["enabled"] = source.enabled;
  // Written only when true, since reading takes an absent mark as false.
  if (current) object["current"] = true;
  return object;
}

// Reads the whole list or fails; no partial list is returned. An empty array gives an empty list,
// and repeated identifiers are not looked for here.
std::expected<SourceList, std::string> sourcesFromJSON(const json& array, const std::string& where) {
  if (!array.is_array()) return std::unexpected(where + " must be an array");
  SourceList list;
  for (std::size_t i = 0; i < array.size(); ++i) {
    const json& entry = array[i];
    const std::string at = where + "[" + std::to_string(i) + "]";
    if (!entry.is_object()) return std::unexpected(at + " must be an object");
    if (auto known = onlyKnownKeys(
            entry, {"id", "localizedName", "category", "type", "selectCapable", "enabled", "current"}, at);
        !known)
      return std::unexpected(known.error());
    auto id = optionalString(entry, "id", at);
    if (!id) return std::unexpected(id.error());
    auto name = optionalString(entry, "localizedName", at);
    if (!name) return std::unexpected(name.error());
    auto category = fromShortName(kCategories, entry, "category", kTISCategoryKeyboardInputSource, at);
    if (!category) return std::unexpected(category.error());
    auto type = fromShortName(kTypes, entry, "type", kTISTypeKeyboardLayout, at);
    if (!type) return std::unexpected(type.error());
    auto selectCapable = boolean(entry, "selectCapable", true, at);
    if (!selectCapable) return std::unexpected(selectCapable.error());
    auto enabled = boolean(entry, "enabled", true, at);
    if (!enabled) return std::unexpected(enabled.error());
    auto current = boolean(entry, "current", false, at);
    if (!current) return std::unexpected(current.error());
    InputSourceRecord record;
    record.id = *id;
    record.localizedName = *name;
    record.category = *category;
    record.type = *type;
    record.selectCapable = *selectCapable;
    record.enabled = *enabled;
    if (*current) {
      if (list.currentIndex)
        return std::unexpected(at + " is marked current, but so is " + where + "[" +
                               std::to_string(*list.currentIndex) + "]");
      // The array position is also the position in list.sources, because each entry accepted adds
      // exactly one record. Skipping entries in this loop would break that. With no mark at all,
      // currentIndex stays empty and the caller decides.
      list.currentIndex = i;
    }
    list.sources.push_back(std::move(record));
  }
  return list;
}

}  // namespace platform::desktop_json
