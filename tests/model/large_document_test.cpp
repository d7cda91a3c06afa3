// Stored configuration documents of many megabytes, well-formed or not: the
// store keeps and reads them whole, and one that cannot be read fails with the
// decoding error and is left exactly as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/configuration_json.h"
#include "model/store.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/home.h"

namespace velquin {
namespace {

const std::string kKey(Store::key);

platform::Data bytesOf(const std::string& text) { return platform::Data(text.begin(), text.end()); }

// Members are built in declaration order: the temporary home, then the defaults, then the store on
// that same defaults object. Tests can therefore plant or read raw bytes under kKey without going
// through the store. Declaring store_ ahead of defaults_ would hand it a pointer not yet
// initialised.
class LargeDocumentTest : public ::testing::Test {
 protected:
  testing::TemporaryHome home_;
  std::shared_ptr<platform::UserDefaults> defaults_ = platform::UserDefaults::initWithSuiteName("Velquin.tests.large");
  Store store_{defaults_};
};

TEST_F(LargeDocumentTest, AConfigurationOfManyMegabytesSavesAndLoadsBackEqual) {
  Configuration configuration;
  configuration.enabled = false;
  // Stored order, not sorted: the store must keep it as it is.
  for (int i = 0; i < 25'000; ++i) {
    // Sorting by ID would put rule 10 ahead of rule 2, and the names count down while the IDs
    // count up, so a reordered list differs from the one saved. An ID and a name take up to 137
    // bytes together, about 3.4 million for all 25,000 rules; the JSON around them takes the
    // document past 4 MiB.
    configuration.rules.push_back({"com.example.application-" + std::to_string(i) + std::string(60, 'b'),
                                   "应用程序 " + std::to_string(25'000 - i) + std::string(30, 'n'),
                                   i % 3 ? Mode::simplified : Mode::traditional});
  }
  ASSERT_TRUE(store_.save(configuration));
  const auto stored = defaults_->dataForKey(kKey);
  ASSERT_TRUE(stored);
  EXPECT_GT(stored->size(), 4u << 20);
  auto loaded = store_.load();
  ASSERT_TRUE(loaded) << loaded.error().localizedDescription;
  EXPECT_TRUE(*loaded == configuration);
  EXPECT_EQ(loaded->rules.back().bundleID, configuration.rules.back().bundleID);
}

TEST_F(LargeDocumentTest, ALargeUnknownMemberIsIgnored) {
  // The 5 MiB value stands ahead of the IDs and the rules, so decoding has to get past it to reach
  // them.
  const std::string document = R"({"enabled":true,"future":")" + std::string(5 << 20, 'f') +
                               R"(","simplifiedID":"s","traditionalID":"t","rules":[]})";
  ASSERT_TRUE(defaults_->setData(bytesOf(document), kKey));
  auto loaded = store_.load();
  ASSERT_TRUE(loaded) << loaded.error().localizedDescription;
  EXPECT_EQ(loaded->simplifiedID, "s");
  EXPECT_TRUE(loaded->rules.empty());
}

TEST_F(LargeDocumentTest, AnUnreadableDocumentOfManyMegabytesFailsWholeAndIsKept) {
  std::string rules;
  // Each rule ends in a comma, so the list is valid JSON only once document() puts a last rule
  // behind it.
  for (int i = 0; i < 70'000; ++i) rules += R"({"bundleID":"b)" + std::to_string(i) + R"(","name":"n","mode":"simplified"},)";
  // The whole document with `last` as its last rule.
  auto document = [&](const std::string& last) {
    return R"({"enabled":true,"simplifiedID":"s","traditionalID":"t","rules":[)" + rules + last + "]}";
  };
  const std::string valid = document(R"({"bundleID":"last","name":"n","mode":"simplified"})");
  ASSERT_TRUE(Configuration::decodeJSON(bytesOf(valid))) << "the document the cases spoil";
  // The first three go wrong only at the very end, after 70,000 good rules, so a decoder that
  // returned what it had read so far would be caught. In the fourth the brackets balance, and the
  // depth is the trial.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut short by one byte", valid.substr(0, valid.size() - 1)},
      {"a bad mode in the last rule", document(R"({"bundleID":"last","name":"n","mode":"Simplified"})")},
      {"a name that is not UTF-8 in the last rule", document("{\"bundleID\":\"last\",\"name\":\"\xff\",\"mode\":\"simplified\"}")},
      {"nested 200 000 deep", std::string(200'000, '[') + std::string(200'000, ']')},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(defaults_->setData(bytesOf(c.bytes), kKey)) << c.name;
    auto loaded = store_.load();
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().code, configurationDecodingErrorCode) << c.name;
    EXPECT_FALSE(loaded.error().localizedDescription.empty()) << c.name;
    EXPECT_LT(loaded.error().localizedDescription.size(), 500u) << c.name << ": the description does not quote the document";
    EXPECT_TRUE(defaults_->dataForKey(kKey) == bytesOf(c.bytes)) << c.name << ": the stored bytes are left alone";
  }
}

}  // namespace
}  // namespace velquin
