/*
 * Checks how a Configuration is read from JSON and written to it, and which errors come back when
 * either fails. Input passes through bytesOf into Configuration::decodeJSON, which yields a value
 * or an error with domain, code and description; the output of encodeJSON goes through textOf to
 * nlohmann::json, or straight back into decodeJSON. The library's reader shows what was written
 * without relying on decodeJSON. Configurations are compared with operator==, which accepts
 * canonically equivalent text, so the round-trip test compares strings separately.
 */
#include "model/configuration_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/configuration.h"

namespace velquin {
namespace {

using ::testing::StartsWith;

// Copies by iterator range, not through a C string, so a NUL byte or bytes that are not UTF-8
// reach the decoder unchanged. The cases with a NUL after the document depend on this.
platform::Data bytesOf(const std::string& text) { return platform::Data(text.begin(), text.end()); }
std::string textOf(const platform::Data& data) { return std::string(data.begin(), data.end()); }

// Overwrites the four fields the JSON holds, so none of them keeps its default. The two source IDs
// are adjacent strings: swapping them in a call still compiles.
Configuration configurationWith(bool enabled, std::string simplifiedID, std::string traditionalID,
                                std::vector<Rule> rules) {
  Configuration configuration;
  configuration.enabled = enabled;
  configuration.simplifiedID = std::move(simplifiedID);
  configuration.traditionalID = std::move(traditionalID);
  configuration.rules = std::move(rules);
  return configuration;
}

// Wraps `rules` (a JSON array text) in an otherwise valid document.
std::string documentWithRules(const std::string& rules) {
  // The text is spliced in unparsed, so a case can put an object, null or broken JSON where the
  // array belongs. With "[]" the document is 66 bytes long: 63 before the array, 2 for it and the
  // closing brace. A stray byte right after it is therefore byte 67, counted from one.
  return R"({"enabled":true,"simplifiedID":"s","traditionalID":"t","rules":)" + rules + "}";
}

// One input and its outcome. The loop below branches on expected alone: when it holds a
// configuration, errorPrefix is not looked at. The input is a std::string because it may contain a
// NUL byte.
struct DecodeCase {
  const char* description;
  std::string bytes;
  std::optional<Configuration> expected;  // nothing: decoding must fail
  std::string errorPrefix;                // the start of the failure's description; a syntax
                                          // error's is given whole, byte position included
};

// Decoding is all or nothing: a fault in one rule fails the document, and the remaining rules are
// not returned. Types are strict, so neither 1 nor "true" passes for a boolean, and a mode must
// match in full and in case. Member order, whitespace and unknown members are free.
TEST(ConfigurationJSONTest, DecodesValidDocumentsAndRejectsAnythingElseWhole) {
  // Shared result of the cases that vary only how the document is written. enabled is false, the
  // opposite of the default, so a decoder that left the field unread would be caught.
  const Configuration wechat = configurationWith(
      false, "s", "t", {{"com.tencent.xinWeChat", "微信", Mode::traditional}});
  // With several faults, the expected text fixes which one is reported: a missing top-level member
  // comes before a fault in a rule, and a lower rule index before a higher one. If rule 1 lacks
  // its name and has mode "x", while rules 2 and 3 are faulty too, the report is the missing name
  // of rules[1]. Of members with the same name only the last is judged: mode "cantonese" followed
  // by "traditional" decodes, but name "A" followed by false fails. Byte positions count from one:
  // in the double comma case the second comma is byte 17.
  const std::vector<DecodeCase> cases = {
      {"complete document",
       R"({"enabled":false,"simplifiedID":"s","traditionalID":"t","rules":[{"bundleID":"com.tencent.xinWeChat","name":"微信","mode":"traditional"}]})",
       wechat, ""},
      {"members in another order, with whitespace",
       "{ \"rules\" : [ {\"mode\":\"traditional\", \"name\":\"微信\", \"bundleID\":\"com.tencent.xinWeChat\"} ],\n"
       "  \"traditionalID\":\"t\", \"simplifiedID\":\"s\", \"enabled\":false }",
       wechat, ""},
      {"unknown members ignored at both levels",
       R"({"future":{"x":[1,2]},"enabled":false,"simplifiedID":"s","traditionalID":"t","rules":[{"bundleID":"com.tencent.xinWeChat","name":"微信","mode":"traditional","colour":null}]})",
       wechat, ""},
      {"known member names inside an unknown member are not read",
       R"({"future":{"enabled":"no","rules":5,"x":[{"mode":1}]},"enabled":false,"simplifiedID":"s","traditionalID":"t","rules":[{"bundleID":"com.tencent.xinWeChat","name":"微信","mode":"traditional","extra":{"name":null}}],"aliases":[{"bundleID":"b","name":"B","mode":"simplified"}]})",
       wechat, ""},
      {"of two members with the same name the later counts",
       R"({"enabled":true,"rules":[{"bundleID":"x","name":"X","mode":"cantonese"}],"simplifiedID":"s","traditionalID":"t","enabled":false,"rules":[{"bundleID":"com.tencent.xinWeChat","name":"微信","mode":"cantonese","mode":"traditional"}]})",
       wechat, ""},
      {"of two valid rules members the later counts",
       R"({"enabled":false,"simplifiedID":"s","traditionalID":"t","rules":[{"bundleID":"x","name":"X","mode":"simplified"}],)"
       R"("rules":[{"bundleID":"com.tencent.xinWeChat","name":"微信","mode":"traditional"}]})",
       wechat, ""},
      {"empty rules", documentWithRules("[]"), configurationWith(true, "s", "t", {}), ""},
      {"rules keep stored order and duplicates",
       documentWithRules(R"([{"bundleID":"z","name":"Zed","mode":"simplified"},)"
                         R"({"bundleID":"a","name":"Alpha","mode":"traditional"},)"
                         R"({"bundleID":"z","name":"Zed","mode":"traditional"}])"),
       configurationWith(true, "s", "t",
                         {{"z", "Zed", Mode::simplified}, {"a", "Alpha", Mode::traditional}, {"z", "Zed", Mode::traditional}}),
       ""},
      {"escaped texts", documentWithRules(R"([{"bundleID":"a\"b","name":"\u5fae\u4fe1\n","mode":"simplified"}])"),
       configurationWith(true, "s", "t", {{"a\"b", "微信\n", Mode::simplified}}), ""},

      {"missing rules", R"({"enabled":true,"simplifiedID":"s","traditionalID":"t"})", std::nullopt,
       R"(missing member "rules")"},
      {"missing enabled", R"({"simplifiedID":"s","traditionalID":"t","rules":[]})", std::nullopt,
       R"(missing member "enabled")"},
      {"missing simplifiedID", R"({"enabled":true,"traditionalID":"t","rules":[]})", std::nullopt,
       R"(missing member "simplifiedID")"},
      {"missing traditionalID", R"({"enabled":true,"simplifiedID":"s","rules":[]})", std::nullopt,
       R"(missing member "traditionalID")"},
      {"missing bundleID of a rule", documentWithRules(R"([{"name":"A","mode":"simplified"}])"), std::nullopt,
       R"(rules[0]: missing member "bundleID")"},
      {"missing mode of a rule", documentWithRules(R"([{"bundleID":"a","name":"A"}])"), std::nullopt,
       R"(rules[0]: missing member "mode")"},
      {"a mode with a suffix", documentWithRules(R"([{"bundleID":"a","name":"A","mode":"simplified2"}])"),
       std::nullopt, R"(rules[0].mode: "simplified2" is neither "simplified" nor "traditional")"},
      {"a mode with a region", documentWithRules(R"([{"bundleID":"a","name":"A","mode":"traditional-hk"}])"),
       std::nullopt, R"(rules[0].mode: "traditional-hk" is neither "simplified" nor "traditional")"},
      {"missing member of a rule",
       documentWithRules(R"([{"bundleID":"a","name":"A","mode":"simplified"},{"bundleID":"b","mode":"simplified"}])"),
       std::nullopt, R"(rules[1]: missing member "name")"},
      {"a top-level fault comes before a fault in a rule",
       R"({"rules":[{"bundleID":7,"name":"A","mode":"simplified"}],"simplifiedID":"s","traditionalID":"t"})",
       std::nullopt, R"(missing member "enabled")"},
      {"the first faulty rule is the one reported",
       documentWithRules(R"([{"bundleID":"a","name":"A","mode":"simplified"},{"bundleID":"b","mode":"x"},{"name":"C"},7])"),
       std::nullopt, R"(rules[1]: missing member "name")"},
      {"enabled as a string", R"({"enabled":"true","simplifiedID":"s","traditionalID":"t","rules":[]})",
       std::nullopt, "enabled: expected true or false, found a string"},
      {"enabled as 1", R"({"enabled":1,"simplifiedID":"s","traditionalID":"t","rules":[]})", std::nullopt,
       "enabled: expected true or false, found a number"},
      {"null source", R"({"enabled":true,"simplifiedID":null,"traditionalID":"t","rules":[]})", std::nullopt,
       "simplifiedID: expected a string, found null"},
      {"source as a number", R"({"enabled":true,"simplifiedID":"s","traditionalID":7,"rules":[]})", std::nullopt,
       "traditionalID: expected a string, found a number"},
      {"rules as an object", documentWithRules("{}"), std::nullopt, "rules: expected an array, found an object"},
      {"null rules", documentWithRules("null"), std::nullopt, "rules: expected an array, found null"},
      {"a rule that is not an object", documentWithRules(R"(["com.apple.Safari"])"), std::nullopt,
       "rules[0]: expected an object, found a string"},
      {"a rule that is an array", documentWithRules(R"([[{"bundleID":"a","name":"A","mode":"simplified"}]])"),
       std::nullopt, "rules[0]: expected an object, found an array"},
      {"a later member with the same name replaces a valid one",
       documentWithRules(R"([{"bundleID":"a","name":"A","mode":"simplified","name":false}])"), std::nullopt,
       "rules[0].name: expected a string, found false"},
      {"null name", documentWithRules(R"([{"bundleID":"a","name":null,"mode":"simplified"}])"), std::nullopt,
       "rules[0].name: expected a string, found null"},
      {"unknown mode in the third rule",
       documentWithRules(R"([{"bundleID":"a","name":"A","mode":"simplified"},)"
                         R"({"bundleID":"b","name":"B","mode":"traditional"},)"
                         R"({"bundleID":"c","name":"C","mode":"cantonese"}])"),
       std::nullopt, R"(rules[2].mode: "cantonese" is neither "simplified" nor "traditional")"},
      {"mode differing in case", documentWithRules(R"([{"bundleID":"a","name":"A","mode":"Simplified"}])"),
       std::nullopt, R"(rules[0].mode: "Simplified" is neither "simplified" nor "traditional")"},
      {"mode as a number", documentWithRules(R"([{"bundleID":"a","name":"A","mode":0}])"), std::nullopt,
       "rules[0].mode: expected a string, found a number"},
      {"top level array", "[]", std::nullopt, "expected an object at the top level, found an array"},
      {"top level string", R"("configuration")", std::nullopt, "expected an object at the top level, found a string"},
      {"truncated", R"({"enabled":true,"simplifiedID":"s","tradi)", std::nullopt, "the data is not valid JSON"},
      {"trailing bytes", documentWithRules("[]") + "x", std::nullopt, "the data is not valid JSON (error at byte 67)"},
      {"a syntax error inside", R"({"enabled":true,,"simplifiedID":"s"})", std::nullopt,
       "the data is not valid JSON (error at byte 17)"},
      // The parser alone takes a NUL for the end of the input.
      {"a NUL byte and another document after it", documentWithRules("[]") + std::string(1, '\0') + R"({"rules":5})",
       std::nullopt, "the data is not valid JSON (error at byte 67)"},
      {"a NUL byte after trailing whitespace", documentWithRules("[]") + " " + std::string(1, '\0'), std::nullopt,
       "the data is not valid JSON (error at byte 68)"},
      {"invalid UTF-8 inside a string", documentWithRules("[{\"bundleID\":\"a\",\"name\":\"\xff\xfe\",\"mode\":\"simplified\"}]"),
       std::nullopt, "the data is not valid JSON"},
      {"invalid UTF-8 outside strings", "\xc3\x28", std::nullopt, "the data is not valid JSON"},
      {"a property list", "<?xml version=\"1.0\"?><plist><dict/></plist>", std::nullopt, "the data is not valid JSON"},
      {"whitespace only", " \n", std::nullopt, "the data is not valid JSON"},
      {"empty", "", std::nullopt, "the data is empty"},
  };
  // The checks sit on the same lines for each case, so the trace is what tells them apart in a
  // failure. A failed ASSERT returns from the test and skips the cases after it.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.description);
    auto decoded = Configuration::decodeJSON(bytesOf(c.bytes));
    if (c.expected) {
      // Has to stop on failure, because decoded may be dereferenced only when it holds a value.
      // The streamed error is evaluated only if the assertion fails.
      ASSERT_TRUE(decoded.has_value()) << decoded.error().localizedDescription;
      EXPECT_EQ(*decoded, *c.expected);
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error().domain, configurationErrorDomain);
      EXPECT_EQ(decoded.error().code, configurationDecodingErrorCode);
      // A case that gives a byte position must match in full, so nothing may follow it. The others
      // fix only the start: "the data is not valid JSON" also accepts a description that goes on
      // with a position, which leaves open where the parser noticed the fault.
      if (c.errorPrefix.find("(error at byte") != std::string::npos)
        EXPECT_EQ(decoded.error().localizedDescription, c.errorPrefix);
      else
        EXPECT_THAT(decoded.error().localizedDescription, StartsWith(c.errorPrefix));
    }
  }
}

TEST(ConfigurationJSONTest, EncodesCompactlyWithChineseKeptAsUTF8) {
  const Configuration configuration = configurationWith(
      true, "com.apple.inputmethod.SCIM.ITABC", "com.apple.inputmethod.TCIM.Pinyin",
      {{"com.microsoft.VSCode", "Visual Studio Code", Mode::simplified},
       {"com.tencent.xinWeChat", "微信", Mode::traditional}});
  auto encoded = configuration.encodeJSON();
  ASSERT_TRUE(encoded.has_value()) << encoded.error().localizedDescription;
  const std::string text = textOf(*encoded);

  EXPECT_NE(text.find("\"微信\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\\u"), std::string::npos) << text;
  // Re-serialising the parsed document compactly, in its own member order,
  // reproduces the text exactly only if it has no insignificant whitespace.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(), text);

  const nlohmann::json document = nlohmann::json::parse(text);
  EXPECT_EQ(document.at("enabled"), true);
  EXPECT_EQ(document.at("rules").at(1).at("mode"), "traditional");
  EXPECT_EQ(document.at("rules").at(1).at("bundleID"), "com.tencent.xinWeChat");
}

// The stored bytes stay those the JSON library's compact writer gives, every
// escape included, whoever writes them.
TEST(ConfigurationJSONTest, EscapesExactlyAsTheJSONLibraryWrites) {
  // Holds 0x01 to 0x7f, 127 characters, with the control characters, the quote and the backslash
  // among them. It stops before 0x80 because a lone byte from there on is not valid UTF-8 and
  // would make encoding fail.
  std::string everyByte;
  for (int c = 1; c < 0x80; ++c) everyByte += static_cast<char>(c);
  // The same characters go into a source ID, a bundle ID and a name, so escaping is checked in
  // each of these places. The second rule covers empty strings.
  const Configuration configuration = configurationWith(
      false, everyByte, "\"quoted\" \\ back", {{everyByte, "微信 " + everyByte, Mode::traditional}, {"", "", Mode::simplified}});
  auto encoded = configuration.encodeJSON();
  ASSERT_TRUE(encoded.has_value()) << encoded.error().localizedDescription;
  EXPECT_EQ(textOf(*encoded), nlohmann::ordered_json::parse(textOf(*encoded)).dump());
  EXPECT_EQ(Configuration::decodeJSON(*encoded).value(), configuration);
}

TEST(ConfigurationJSONTest, EncodedConfigurationsDecodeToEqualOnes) {
  // An e followed by the combining acute accent, 6 bytes in UTF-8. Normalising it on the way would
  // give the 5-byte composed form, which still compares equal under operator==.
  const std::string decomposed = "cafe\u0301";
  const std::vector<Configuration> configurations = {
      Configuration{},
      configurationWith(false, "com.apple.keylayout.ABC", "com.apple.inputmethod.TCIM.Zhuyin",
                        {{"com.tencent.xinWeChat", "微信", Mode::traditional},
                         {"com.apple.Safari", "Safari 浏览器", Mode::simplified}}),
      // Unsorted, duplicated, empty and awkward texts survive as they are.
      configurationWith(true, "", "t",
                        {{"z", "Zed", Mode::traditional},
                         {"z", "Zed", Mode::simplified},
                         {"", "", Mode::simplified},
                         {"q\"uote\\back", "tab\there\nline\x01", Mode::traditional},
                         {"fr.cafe", decomposed, Mode::simplified}}),
  };
  for (std::size_t i = 0; i < configurations.size(); ++i) {
    SCOPED_TRACE("configuration " + std::to_string(i));
    auto encoded = configurations[i].encodeJSON();
    ASSERT_TRUE(encoded.has_value()) << encoded.error().localizedDescription;
    auto decoded = Configuration::decodeJSON(*encoded);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().localizedDescription;
    // Checks the fields and the order of the rules, but would pass even if accents had been
    // composed on the way. The loop after it closes that gap by comparing the strings themselves.
    EXPECT_EQ(*decoded, configurations[i]);
    // Texts come back byte for byte, not merely equivalent.
    for (std::size_t r = 0; r < decoded->rules.size(); ++r) {
      EXPECT_EQ(decoded->rules[r].name, configurations[i].rules[r].name);
      EXPECT_EQ(decoded->rules[r].bundleID, configurations[i].rules[r].bundleID);
    }
  }
}

// What decodeJSON ignores is lost once the configuration is encoded again, here future and colour.
// Whoever adds a member to the stored form has to extend the expected sets below.
TEST(ConfigurationJSONTest, UnknownMembersAreDroppedWhenWrittenBack) {
  auto decoded = Configuration::decodeJSON(bytesOf(
      R"({"future":1,"enabled":true,"simplifiedID":"s","traditionalID":"t","rules":[{"bundleID":"a","name":"A","mode":"simplified","colour":"red"}]})"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().localizedDescription;
  auto encoded = decoded->encodeJSON();
  ASSERT_TRUE(encoded.has_value());

  const nlohmann::json document = nlohmann::json::parse(textOf(*encoded));
  // Sets, because only the presence of members matters and not their order. Comparing whole sets
  // catches a missing member as well as an extra one.
  std::set<std::string> topMembers, ruleMembers;
  for (const auto& [name, value] : document.items()) topMembers.insert(name);
  for (const auto& [name, value] : document.at("rules").at(0).items()) ruleMembers.insert(name);
  EXPECT_EQ(topMembers, (std::set<std::string>{"enabled", "simplifiedID", "traditionalID", "rules"}));
  EXPECT_EQ(ruleMembers, (std::set<std::string>{"bundleID", "name", "mode"}));
}

// Text that is not UTF-8 fails the whole encoding instead of being dropped or replaced. The error
// names the field in the same path notation as decoding errors, with rule indexes from zero.
TEST(ConfigurationJSONTest, TextThatIsNotUTF8FailsToEncodeAndNamesTheField) {
  struct Case {
    Configuration configuration;
    std::string field;
  };
  // Three ways to be invalid: 0xff never occurs in UTF-8; 0xc3 opens a two-byte sequence but '('
  // is no continuation byte; 0xe5 0xbe begin a three-byte sequence that ends too early. In the
  // second case a valid rule comes first, so the index reported must be 1, that of the bad rule.
  const std::vector<Case> cases = {
      {configurationWith(true, "bad\xff", "t", {}), "simplifiedID"},
      {configurationWith(true, "s", "t", {{"a", "A", Mode::simplified}, {"b", "\xc3(", Mode::traditional}}),
       "rules[1].name"},
      {configurationWith(true, "s", "t", {{"\xe5\xbe", "Broken", Mode::simplified}}), "rules[0].bundleID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto encoded = c.configuration.encodeJSON();
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error().domain, configurationErrorDomain);
    EXPECT_EQ(encoded.error().code, configurationEncodingErrorCode);
    EXPECT_THAT(encoded.error().localizedDescription, ::testing::HasSubstr(c.field + " is not valid UTF-8"));
  }
}

}  // namespace
}  // namespace velquin
