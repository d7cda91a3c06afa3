// The configuration's JSON document: an object with "enabled",
// "simplifiedID", "traditionalID" and "rules", each rule an object with
// "bundleID", "name" and "mode". Reading is strict about those members and
// ignores any others, so a document from a later version with extra settings
// still reads.
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/configuration.h"
#include "model/configuration_json.h"
#include "platform/foundation/text.h"

namespace velquin {

namespace {

using nlohmann::json;
using namespace std::string_view_literals;

platform::Error decodingError(std::string description) {
  return platform::Error{std::string(configurationErrorDomain), configurationDecodingErrorCode,
                         std::move(description)};
}

platform::Error encodingError(std::string description) {
  return platform::Error{std::string(configurationErrorDomain), configurationEncodingErrorCode,
                         std::move(description)};
}

// What a member's value was, for "expected …, found …" messages.
enum class Kind { null, boolTrue, boolFalse, number, string, array, object, other };

const char* describe(Kind kind) {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolTrue: return "true";
    case Kind::boolFalse: return "false";
    case Kind::number: return "a number";
    case Kind::string: return "a string";
    case Kind::array: return "an array";
    case Kind::object: return "an object";
    case Kind::other: break;
  }
  return "an unexpected value";
}

// One member as read: absent, or its kind and, for a string, its text. A
// member that occurs twice holds the later value, as in a parsed object.
struct Member {
  bool present = false;
  Kind kind = Kind::null;
  std::string text;
};

struct RuleMembers {
  Member bundleID, name, mode;
};

std::string rulePath(std::size_t index) { return "rules[" + std::to_string(index) + "]"; }

// Checks the members of the top-level object or of one rule, which messages
// name as "rules[2]". The name is only put together for a message.
class MemberChecker {
 public:
  MemberChecker() = default;
  explicit MemberChecker(std::size_t ruleIndex) : ruleIndex_(ruleIndex) {}

  platform::Result<bool> boolean(const char* name, const Member& member) const {
    if (!member.present) return std::unexpected(missing(name));
    if (member.kind == Kind::boolTrue) return true;
    if (member.kind == Kind::boolFalse) return false;
    return std::unexpected(mistyped(name, "true or false", member.kind));
  }

  platform::Result<std::string> string(const char* name, Member& member) const {
    if (!member.present) return std::unexpected(missing(name));
    if (member.kind != Kind::string) return std::unexpected(mistyped(name, "a string", member.kind));
    return std::move(member.text);
  }

  platform::Error missing(const char* name) const {
    std::string prefix = ruleIndex_ ? rulePath(*ruleIndex_) + ": " : "";
    return decodingError(prefix + "missing member \"" + name + "\"");
  }

  std::string pathOf(const char* name) const { return ruleIndex_ ? rulePath(*ruleIndex_) + "." + name : name; }

  platform::Error mistyped(const char* name, const char* expected, Kind found) const {
    return decodingError(pathOf(name) + ": expected " + expected + ", found " + describe(found));
  }

 private:
  std::optional<std::size_t> ruleIndex_;
};

platform::Result<Rule> decodeRule(RuleMembers& members, std::size_t index) {
  MemberChecker checker(index);
  auto bundleID = checker.string("bundleID", members.bundleID);
  if (!bundleID) return std::unexpected(bundleID.error());
  auto name = checker.string("name", members.name);
  if (!name) return std::unexpected(name.error());
  auto modeText = checker.string("mode", members.mode);
  if (!modeText) return std::unexpected(modeText.error());
  std::optional<Mode> mode = modeFromRawValue(*modeText);
  if (!mode) {
    // The value is valid UTF-8 (the parser checked it); dump() quotes and escapes it.
    return std::unexpected(decodingError(checker.pathOf("mode") + ": " + json(*modeText).dump() +
                                         " is neither \"simplified\" nor \"traditional\""));
  }
  return Rule{std::move(*bundleID), std::move(*name), *mode};
}

// The members the document is read for, with no tree built: the SAX events
// fill them in as the parser meets them, everything else is passed over. Each
// rule becomes a Rule as soon as its object ends; the first rule that cannot
// keeps its error and the rest are only parsed. The top-level members are
// checked afterwards in a fixed order, before that rule error, so a document
// with several faults gives the same error whatever order its members come
// in; a syntax error anywhere takes precedence over all of them.
class DocumentReader final : public json::json_sax_t {
 public:
  std::optional<Kind> top;
  Member enabled, simplifiedID, traditionalID, rules;
  // Of the last "rules" array: its rules up to the first that cannot be read.
  std::vector<Rule> ruleList;
  std::optional<platform::Error> ruleError;
  // Set when parsing failed; the byte is known for syntax errors only.
  bool malformed = false;
  std::optional<std::size_t> errorByte;

  bool null() override { return value(Kind::null); }
  bool boolean(bool flag) override { return value(flag ? Kind::boolTrue : Kind::boolFalse); }
  bool number_integer(number_integer_t) override { return value(Kind::number); }
  bool number_unsigned(number_unsigned_t) override { return value(Kind::number); }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::number); }
  bool string(string_t& text) override { return value(Kind::string, &text); }
  bool binary(binary_t&) override { return value(Kind::other); }

  bool start_object(std::size_t) override { return open(Kind::object); }
  bool start_array(std::size_t) override { return open(Kind::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    pending_ = nullptr;
    if (scopes_.back() == Scope::topObject) {
      if (name == "enabled"sv) pending_ = &enabled;
      else if (name == "simplifiedID"sv) pending_ = &simplifiedID;
      else if (name == "traditionalID"sv) pending_ = &traditionalID;
      else if (name == "rules"sv) pending_ = &rules;
    } else if (scopes_.back() == Scope::ruleObject) {
      if (name == "bundleID"sv) pending_ = &rule_.bundleID;
      else if (name == "name"sv) pending_ = &rule_.name;
      else if (name == "mode"sv) pending_ = &rule_.mode;
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
    malformed = true;
    if (dynamic_cast<const json::parse_error*>(&error)) errorByte = position;
    return false;
  }

 private:
  enum class Scope { topObject, rulesArray, ruleObject, skipped };

  // A scalar value, or the start of an object or array, in the current scope.
  // Gives the member it is the value of, if it is one that is read.
  Member* place(Kind kind, std::string* text) {
    if (scopes_.empty()) {
      top = kind;
      return nullptr;
    }
    Member* member = nullptr;
    switch (scopes_.back()) {
      case Scope::topObject:
      case Scope::ruleObject:
        member = std::exchange(pending_, nullptr);
        break;
      case Scope::rulesArray:
        // An object element is read member by member and ends in close().
        if (kind != Kind::object && !ruleError) {
          ruleError = decodingError(rulePath(ruleIndex_) + ": expected an object, found " + describe(kind));
        }
        if (kind != Kind::object) ++ruleIndex_;
        break;
      case Scope::skipped:
        break;
    }
    if (member) {
      member->present = true;
      member->kind = kind;
      // A copy, not a move: the lexer keeps its buffer for the next string.
      if (text) member->text.assign(*text);
      else member->text.clear();
    }
    return member;
  }

  bool value(Kind kind, std::string* text = nullptr) {
    place(kind, text);
    return true;
  }

  bool open(Kind kind) {
    const bool topLevel = scopes_.empty();
    const bool inRules = !topLevel && scopes_.back() == Scope::rulesArray;
    Member* member = place(kind, nullptr);
    Scope scope = Scope::skipped;
    if (topLevel && kind == Kind::object) {
      scope = Scope::topObject;
    } else if (member == &rules && kind == Kind::array) {
      // A later "rules" replaces an earlier one.
      ruleList.clear();
      ruleError.reset();
      ruleIndex_ = 0;
      scope = Scope::rulesArray;
    } else if (inRules && kind == Kind::object) {
      rule_ = RuleMembers{};
      scope = Scope::ruleObject;
    }
    scopes_.push_back(scope);
    return true;
  }

  bool close() {
    const Scope closing = scopes_.back();
    scopes_.pop_back();
    pending_ = nullptr;
    if (closing == Scope::ruleObject) {
      if (!ruleError) {
        auto rule = decodeRule(rule_, ruleIndex_);
        if (rule) ruleList.push_back(std::move(*rule));
        else ruleError = std::move(rule.error());
      }
      ++ruleIndex_;
    }
    return true;
  }

  std::vector<Scope> scopes_;
  Member* pending_ = nullptr;
  RuleMembers rule_;  // the rule object being read
  std::size_t ruleIndex_ = 0;
};

// Names the first text field that is not valid UTF-8, for the encoding error.
std::optional<std::string> firstUnencodableField(const Configuration& configuration) {
  if (!platform::isValidUtf8(configuration.simplifiedID)) return "simplifiedID";
  if (!platform::isValidUtf8(configuration.traditionalID)) return "traditionalID";
  for (std::size_t i = 0; i < configuration.rules.size(); ++i) {
    const Rule& rule = configuration.rules[i];
    if (!platform::isValidUtf8(rule.bundleID)) return rulePath(i) + ".bundleID";
    if (!platform::isValidUtf8(rule.name)) return rulePath(i) + ".name";
  }
  return std::nullopt;
}

// `text` as a JSON string, escaped as nlohmann/json's compact writer escapes
// with non-ASCII kept as UTF-8: the quote, the backslash and control
// characters only, the common ones by their short forms.
void appendJSONString(platform::Data& out, std::string_view text) {
  auto append = [&out](std::string_view bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
  // The bytes that need escaping: control characters, the quote, the backslash.
  static constexpr auto kEscaped = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = true;
    table['"'] = table['\\'] = true;
    return table;
  }();
  out.push_back('"');
  std::size_t plain = 0;  // start of the run of bytes written as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kEscaped[c]) continue;
    append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"': append("\\\""); break;
      case '\\': append("\\\\"); break;
      case '\b': append("\\b"); break;
      case '\f': append("\\f"); break;
      case '\n': append("\\n"); break;
      case '\r': append("\\r"); break;
      case '\t': append("\\t"); break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        append("\\u00");
        out.push_back(static_cast<std::uint8_t>(kHex[c >> 4]));
        out.push_back(static_cast<std::uint8_t>(kHex[c & 0xF]));
      }
    }
  }
  append(text.substr(plain));
  out.push_back('"');
}

}  // namespace

platform::Result<platform::Data> Configuration::encodeJSON() const {
  // The strict rule, not a replacing one: silently rewriting an invalid text
  // would store a bundle identifier that no longer matches its application.
  // Failing keeps the earlier stored document intact.
  if (auto field = firstUnencodableField(*this)) {
    return std::unexpected(encodingError("cannot encode the configuration: " + *field + " is not valid UTF-8 text"));
  }
  // Written straight into the buffer: building a document tree first cost
  // most of a save with many rules. The members come in the order a reader of
  // the stored document would expect; the order carries no meaning.
  std::size_t size = 96 + simplifiedID.size() + traditionalID.size();
  for (const Rule& rule : rules) size += 48 + rule.bundleID.size() + rule.name.size();
  platform::Data text;
  text.reserve(size);
  auto append = [&text](std::string_view bytes) { text.insert(text.end(), bytes.begin(), bytes.end()); };
  append(enabled ? "{\"enabled\":true,\"simplifiedID\":" : "{\"enabled\":false,\"simplifiedID\":");
  appendJSONString(text, simplifiedID);
  append(",\"traditionalID\":");
  appendJSONString(text, traditionalID);
  append(",\"rules\":[");
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const Rule& rule = rules[i];
    append(i == 0 ? "{\"bundleID\":" : ",{\"bundleID\":");
    appendJSONString(text, rule.bundleID);
    append(",\"name\":");
    appendJSONString(text, rule.name);
    append(",\"mode\":\"");
    append(rawValue(rule.mode));
    append("\"}");
  }
  append("]}");
  return text;
}

platform::Result<Configuration> Configuration::decodeJSON(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::unexpected(decodingError("the data is empty, not a JSON document"));
  DocumentReader document;
  const char* text = reinterpret_cast<const char*>(bytes.data());
  if (!json::sax_parse(text, text + bytes.size(), &document) || document.malformed) {
    if (document.errorByte) {
      return std::unexpected(decodingError("the data is not valid JSON (error at byte " +
                                           std::to_string(*document.errorByte) + ")"));
    }
    return std::unexpected(decodingError("the data is not valid JSON"));
  }
  // The parser takes a NUL byte for the end of the input, so a document
  // followed by one and more bytes would pass for the whole; the next save
  // would silently drop the rest. A NUL can never be part of JSON text.
  if (const void* nul = std::memchr(text, 0, bytes.size())) {
    return std::unexpected(decodingError("the data is not valid JSON (error at byte " +
                                         std::to_string(static_cast<const char*>(nul) - text + 1) + ")"));
  }
  if (document.top != Kind::object) {
    return std::unexpected(
        decodingError(std::string("expected an object at the top level, found ") + describe(*document.top)));
  }

  MemberChecker top;
  Configuration configuration;
  auto enabled = top.boolean("enabled", document.enabled);
  if (!enabled) return std::unexpected(enabled.error());
  auto simplifiedID = top.string("simplifiedID", document.simplifiedID);
  if (!simplifiedID) return std::unexpected(simplifiedID.error());
  auto traditionalID = top.string("traditionalID", document.traditionalID);
  if (!traditionalID) return std::unexpected(traditionalID.error());
  if (!document.rules.present) return std::unexpected(top.missing("rules"));
  if (document.rules.kind != Kind::array) return std::unexpected(top.mistyped("rules", "an array", document.rules.kind));

  if (document.ruleError) return std::unexpected(std::move(*document.ruleError));

  configuration.enabled = *enabled;
  configuration.simplifiedID = std::move(*simplifiedID);
  configuration.traditionalID = std::move(*traditionalID);
  configuration.rules = std::move(document.ruleList);
  return configuration;
}

}  // namespace velquin
