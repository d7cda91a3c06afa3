// Text Input Sources over the simulated desktop: list filtering, properties,
// the current source and selection.
#include <gmock/gmock.h>

#include "platform/tis/text_input_sources.h"
#include "tests/support/fixtures.h"

namespace {

using namespace platform;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<std::string> ids(const std::optional<std::vector<TISInputSourceRef>>& list) {
  std::vector<std::string> out;
  if (list)
    for (const auto& source : *list) out.push_back(source->id.value_or("<none>"));
  return out;
}

// A source has to satisfy both entries. Of the five enabled sources in the "no entries" case
// below, the category entry drops com.apple.CharacterPaletteIM and the select-capable entry drops
// com.apple.inputmethod.SCIM, which leaves the three of the first test.
const CFDictionary kKeyboardSelectable{
    {kTISPropertyInputSourceIsSelectCapable, CFPropertyValue(true)},
    {kTISPropertyInputSourceCategory, CFPropertyValue(std::string(kTISCategoryKeyboardInputSource))},
};

class TISTest : public velquin::testing::FreshDesktopTest {};

TEST_F(TISTest, TheKeyboardSelectableFilterListsTheEnabledPinyinSetupInOrder) {
  EXPECT_THAT(ids(TISCreateInputSourceList(&kKeyboardSelectable, false)),
              ElementsAre("com.apple.keylayout.ABC", "com.apple.inputmethod.SCIM.ITABC",
                          "com.apple.inputmethod.TCIM.Pinyin"));
}

// The filter and the enabled check are separate steps: a source must match every entry, and unless
// includeAllInstalled is true it must be enabled as well.
TEST_F(TISTest, FiltersByEveryEntryAndByEnabledUnlessAllInstalledAreAsked) {
  struct Case {
    const char* what;
    CFDictionary filter;
    bool includeAllInstalled;
    std::vector<std::string> expected;
  };
  const std::string keyboard = kTISCategoryKeyboardInputSource;
  // The expected lists depend on one setup: six sources installed, five enabled, with Zhuyin the
  // disabled one, so Zhuyin can appear only where all installed sources are asked for. The last
  // two cases fix the strict side of matching: the string "true" does not match the boolean true,
  // and a key no source has matches nothing instead of being ignored.
  const Case cases[] = {
      {"keyboard, select-capable, all installed", kKeyboardSelectable, true,
       {"com.apple.keylayout.ABC", "com.apple.inputmethod.SCIM.ITABC", "com.apple.inputmethod.TCIM.Pinyin",
        "com.apple.inputmethod.TCIM.Zhuyin"}},
      {"no entries: every enabled source", {}, false,
       {"com.apple.keylayout.ABC", "com.apple.inputmethod.SCIM.ITABC", "com.apple.inputmethod.TCIM.Pinyin",
        "com.apple.CharacterPaletteIM", "com.apple.inputmethod.SCIM"}},
      {"not select-capable", {{kTISPropertyInputSourceIsSelectCapable, CFPropertyValue(false)}}, false,
       {"com.apple.inputmethod.SCIM"}},
      {"by category alone", {{kTISPropertyInputSourceCategory, CFPropertyValue(std::string(kTISCategoryPaletteInputSource))}},
       false, {"com.apple.CharacterPaletteIM"}},
      {"by type", {{kTISPropertyInputSourceType, CFPropertyValue(std::string(kTISTypeKeyboardLayout))}}, false,
       {"com.apple.keylayout.ABC"}},
      {"by id", {{kTISPropertyInputSourceID, CFPropertyValue(std::string("com.apple.inputmethod.TCIM.Zhuyin"))}}, true,
       {"com.apple.inputmethod.TCIM.Zhuyin"}},
      {"disabled ones, all installed", {{kTISPropertyInputSourceIsEnabled, CFPropertyValue(false)}}, true,
       {"com.apple.inputmethod.TCIM.Zhuyin"}},
      {"a bool asked as a string", {{kTISPropertyInputSourceIsSelectCapable, CFPropertyValue(std::string("true"))}},
       false, {}},
      {"an unknown key", {{"TISPropertyNoSuchThing", CFPropertyValue(true)}}, true, {}},
  };
  for (const Case& c : cases)
    EXPECT_THAT(ids(TISCreateInputSourceList(&c.filter, c.includeAllInstalled)), ElementsAreArray(c.expected))
        << c.what;
  // A null dictionary filters nothing, just like an empty one, so the count is the five enabled
  // sources plus Zhuyin.
  EXPECT_EQ(ids(TISCreateInputSourceList(nullptr, true)).size(), 6u) << "no dictionary: everything installed";
}

TEST_F(TISTest, PropertiesOfASource) {
  auto list = TISCreateInputSourceList(&kKeyboardSelectable, false);
  ASSERT_TRUE(list && list->size() >= 2);
  // Index 1 is SCIM.ITABC in the order the first test fixes; the size check above keeps the access
  // in range.
  const TISInputSourceRef pinyin = (*list)[1];
  struct Case {
    const char* key;
    std::optional<CFPropertyValue> expected;
  };
  const Case cases[] = {
      {kTISPropertyInputSourceID, CFPropertyValue(std::string("com.apple.inputmethod.SCIM.ITABC"))},
      {kTISPropertyLocalizedName, CFPropertyValue(std::string("简体拼音"))},
      {kTISPropertyInputSourceCategory, CFPropertyValue(std::string(kTISCategoryKeyboardInputSource))},
      {kTISPropertyInputSourceType, CFPropertyValue(std::string(kTISTypeKeyboardInputMode))},
      {kTISPropertyInputSourceIsSelectCapable, CFPropertyValue(true)},
      {kTISPropertyInputSourceIsEnabled, CFPropertyValue(true)},
      {"TISPropertyNoSuchThing", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TISGetInputSourceProperty(pinyin, c.key), c.expected) << c.key;
  // A null source gives no value, the same answer as an unknown key.
  EXPECT_FALSE(TISGetInputSourceProperty(nullptr, kTISPropertyInputSourceID));

  // A source the system describes without id or name has no such property.
  DesktopDescription description = DesktopDescription::embeddedDefault();
  // The new record goes last in the description, which is why back() finds it once the desktop has
  // been installed from that description.
  description.inputSources.push_back(InputSourceRecord{std::nullopt, std::nullopt});
  installDesktop(description);
  const TISInputSourceRef bare = desktop().inputSources().back();
  EXPECT_FALSE(TISGetInputSourceProperty(bare, kTISPropertyInputSourceID));
  EXPECT_FALSE(TISGetInputSourceProperty(bare, kTISPropertyLocalizedName));
}

// A handle refers to the living source, not to a snapshot: enabling Zhuyin through the desktop
// changes what the handle obtained earlier reports and whether it can be selected.
TEST_F(TISTest, AHeldHandleSeesLaterChangesToItsSource) {
  auto all = TISCreateInputSourceList(nullptr, true);
  ASSERT_TRUE(all);
  // Position 3 holds Zhuyin only while the default setup keeps its order, so the id is asserted
  // before the handle is used.
  const TISInputSourceRef zhuyin = (*all)[3];
  ASSERT_EQ(zhuyin->id, "com.apple.inputmethod.TCIM.Zhuyin");
  // Zhuyin is still disabled here, so the selection is refused with a nonzero status; the same
  // call returns 0 once it is enabled.
  EXPECT_EQ(TISSelectInputSource(zhuyin), -50);
  desktop().setInputSourceEnabled("com.apple.inputmethod.TCIM.Zhuyin", true);
  EXPECT_EQ(TISGetInputSourceProperty(zhuyin, kTISPropertyInputSourceIsEnabled), CFPropertyValue(true));
  EXPECT_EQ(TISSelectInputSource(zhuyin), 0);
  EXPECT_EQ(TISCopyCurrentKeyboardInputSource(), zhuyin);
  // The refused selection counts as a call too, so one failure and one success make two.
  EXPECT_EQ(desktop().selectCallCount(), 2u);
}

}  // namespace
