// The configuration's JSON document: an object with "enabled",
// "simplifiedID", "traditionalID" and "rules", each rule an object with
// "bundleID", "name" and "mode". Reading is strict about those members and
// ignores any others, so a document from a later version with extra settings
// still reads.
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/configuration.h"
#include "model/configuration_json.h"

namespace velquin {

namespace {

using nlohmann::json;

platform::Error decodingError(std::string description) {
  return platform::Error{std::string(configurationErrorDomain), configurationDecodingErrorCode,
                         std::move(description)};
}

platform::Error encodingError(std::string description) {
  return platform::Error{std::string(configurationErrorDomain), configurationEncodingErrorCode,
                         std::move(description)};
}

// What a value is, for "expected …, found …" messages.
std::string kindOf(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "an unexpected value";
  }
}

// Reads the members of one JSON object; `path` names that object in messages
// ("" for the top level, "rules[2]" for a rule).
class ObjectReader {
 public:
  ObjectReader(const json& object, std::string path) : object_(object), path_(std::move(path)) {}

  platform::Result<const json*> member(const char* name) const {
    auto found = object_.find(name);
    if (found == object_.end()) {
      std::string prefix = path_.empty() ? "" : path_ + ": ";
      return std::unexpected(decodingError(prefix + "missing member \"" + name + "\""));
    }
    return &*found;
  }

  platform::Result<bool> boolean(const char* name) const {
    auto value = member(name);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean()) return std::unexpected(mistyped(name, "true or false", **value));
    return (*value)->get<bool>();
  }

  platform::Result<std::string> string(const char* name) const {
    auto value = member(name);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return std::unexpected(mistyped(name, "a string", **value));
    return (*value)->get<std::string>();
  }

  std::string pathOf(const char* name) const { return path_.empty() ? name : path_ + "." + name; }

  platform::Error mistyped(const char* name, const char* expected, const json& found) const {
    return decodingError(pathOf(name) + ": expected " + expected + ", found " + kindOf(found));
  }

 private:
  const json& object_;
  std::string path_;
};

platform::Result<Rule> decodeRule(const json& value, const std::string& path) {
  if (!value.is_object()) {
    return std::unexpected(decodingError(path + ": expected an object, found " + kindOf(value)));
  }
  ObjectReader reader(value, path);
  auto bundleID = reader.string("bundleID");
  if (!bundleID) return std::unexpected(bundleID.error());
  auto name = reader.string("name");
  if (!name) return std::unexpected(name.error());
  auto modeText = reader.string("mode");
  if (!modeText) return std::unexpected(modeText.error());
  std::optional<Mode> mode = modeFromRawValue(*modeText);
  if (!mode) {
    // The value is valid UTF-8 (the parser checked it); dump() quotes and escapes it.
    return std::unexpected(decodingError(reader.pathOf("mode") + ": " + json(*modeText).dump() +
                                         " is neither \"simplified\" nor \"traditional\""));
  }
  return Rule{std::move(*bundleID), std::move(*name), *mode};
}

// True when `text` can be written as a JSON string, i.e. is valid UTF-8.
bool encodable(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

// Names the first text field that is not valid UTF-8, for the encoding error.
std::string firstUnencodableField(const Configuration& configuration) {
  if (!encodable(configuration.simplifiedID)) return "simplifiedID";
  if (!encodable(configuration.traditionalID)) return "traditionalID";
  for (std::size_t i = 0; i < configuration.rules.size(); ++i) {
    const Rule& rule = configuration.rules[i];
    std::string path = "rules[" + std::to_string(i) + "]";
    if (!encodable(rule.bundleID)) return path + ".bundleID";
    if (!encodable(rule.name)) return path + ".name";
  }
  return "a text";
}

}  // namespace

platform::Result<platform::Data> Configuration::encodeJSON() const {
  // ordered_json keeps the members in the order a reader of the stored
  // document would expect; the order carries no meaning.
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  document["enabled"] = enabled;
  document["simplifiedID"] = simplifiedID;
  document["traditionalID"] = traditionalID;
  nlohmann::ordered_json& ruleArray = document["rules"] = nlohmann::ordered_json::array();
  for (const Rule& rule : rules) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["bundleID"] = rule.bundleID;
    entry["name"] = rule.name;
    entry["mode"] = std::string(rawValue(rule.mode));
    ruleArray.push_back(std::move(entry));
  }
  // The strict error handler, not the replacing one: silently rewriting an
  // invalid text would store a bundle identifier that no longer matches its
  // application. Failing keeps the earlier stored document intact.
  std::string text;
  try {
    text = document.dump();
  } catch (const nlohmann::ordered_json::exception&) {
    return std::unexpected(encodingError("cannot encode the configuration: " +
                                         firstUnencodableField(*this) + " is not valid UTF-8 text"));
  }
  return platform::Data(text.begin(), text.end());
}

platform::Result<Configuration> Configuration::decodeJSON(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::unexpected(decodingError("the data is empty, not a JSON document"));
  json document;
  try {
    document = json::parse(bytes.begin(), bytes.end());
  } catch (const json::parse_error& error) {
    return std::unexpected(decodingError("the data is not valid JSON (error at byte " +
                                         std::to_string(error.byte) + ")"));
  } catch (const json::exception&) {
    return std::unexpected(decodingError("the data is not valid JSON"));
  }
  if (!document.is_object()) {
    return std::unexpected(
        decodingError("expected an object at the top level, found " + kindOf(document)));
  }

  ObjectReader top(document, "");
  Configuration configuration;
  auto enabled = top.boolean("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  auto simplifiedID = top.string("simplifiedID");
  if (!simplifiedID) return std::unexpected(simplifiedID.error());
  auto traditionalID = top.string("traditionalID");
  if (!traditionalID) return std::unexpected(traditionalID.error());
  auto ruleArray = top.member("rules");
  if (!ruleArray) return std::unexpected(ruleArray.error());
  if (!(*ruleArray)->is_array()) return std::unexpected(top.mistyped("rules", "an array", **ruleArray));

  configuration.enabled = *enabled;
  configuration.simplifiedID = std::move(*simplifiedID);
  configuration.traditionalID = std::move(*traditionalID);
  configuration.rules.reserve((*ruleArray)->size());
  std::size_t index = 0;
  for (const json& value : **ruleArray) {
    auto rule = decodeRule(value, "rules[" + std::to_string(index++) + "]");
    if (!rule) return std::unexpected(rule.error());
    configuration.rules.push_back(std::move(*rule));
  }
  return configuration;
}

}  // namespace velquin
