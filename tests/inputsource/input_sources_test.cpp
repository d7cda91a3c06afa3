// The input source catalogue and selection, over the simulated desktop.
#include <gmock/gmock.h>

#include "inputsource/input_sources.h"
#include "tests/support/default_desktop.h"
#include "tests/support/fixtures.h"

namespace {

using namespace velquin::testing;  // the default desktop's identifiers

using platform::Desktop;
using platform::DesktopDescription;
using platform::Error;
using platform::InputSourceRecord;
using velquin::Source;
namespace InputSources = velquin::InputSources;

// Results are compared with this whole error, so domain, code and the exact message, including the
// requested id, all have to match.
Error notEnabled(const std::string& id) {
  return {"Velquin", 1, "输入法未启用：" + id + "。请先在系统设置 → 键盘 → 输入法中添加对应输入法。"};
}

// Flattens the list to id and name pairs in their given order, so one comparison covers content,
// order and duplicates. The handle is left out and checked separately.
std::vector<std::pair<std::string, std::string>> listed() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Source& source : InputSources::enabledSources()) out.emplace_back(source.id, source.name);
  return out;
}

// Replaces only the sources and the current id; the rest of the default desktop stays as it is.
DesktopDescription withSources(std::vector<InputSourceRecord> sources, std::string currentID) {
  DesktopDescription description = DesktopDescription::embeddedDefault();
  description.inputSources = std::move(sources);
  description.currentSourceID = std::move(currentID);
  return description;
}

class InputSourcesTest : public velquin::testing::FreshDesktopTest {
 protected:
  // Asks the desktop directly instead of InputSources, so a selection is checked independently of
  // the code under test. A source without an id reads as an empty string.
  std::string systemCurrentID() { return desktop().currentInputSource()->id.value_or(""); }
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST_F(InputSourcesTest, ListsTheEnabledSelectableKeyboardSourcesWithTheirHandles) {
  EXPECT_EQ(listed(), (Pairs{{kABC, "ABC"}, {kSimplified, "简体拼音"}, {kTraditional, "繁体拼音"}}));
  const auto sources = InputSources::enabledSources();
  ASSERT_EQ(sources.size(), 3u);
  // Index 1 is the simplified source in both lists, so the handles can be compared by position.
  EXPECT_EQ(sources[1].ref, desktop().inputSources()[1]) << "the system's own handle, kept for selection";
}

TEST_F(InputSourcesTest, ListingKeepsTheSystemsOrderDuplicatesAndSourcesWithoutIdOrName) {
  // The list is deliberately unsorted and repeats "dup": sorting, merging equal ids or skipping a
  // source that lacks an id or name would each change the result. Missing values come out as empty
  // strings.
  installDesktop(withSources({{"z.last.Layout", "Zulu"},
                              {std::nullopt, "无标识"},
                              {"dup", std::nullopt},
                              {"a.first.Layout", "Alpha"},
                              {"dup", "again"}},
                             "a.first.Layout"));
  EXPECT_EQ(listed(),
            (Pairs{{"z.last.Layout", "Zulu"}, {"", "无标识"}, {"dup", ""}, {"a.first.Layout", "Alpha"}, {"dup", "again"}}));
}

TEST_F(InputSourcesTest, NothingIsCachedBetweenCalls) {
  EXPECT_EQ(listed().size(), 3u);
  desktop().setInputSourceEnabled("com.apple.inputmethod.TCIM.Zhuyin", true);
  EXPECT_EQ(listed().back(), (std::pair<std::string, std::string>{"com.apple.inputmethod.TCIM.Zhuyin", "注音"}));
  EXPECT_TRUE(InputSources::select("com.apple.inputmethod.TCIM.Zhuyin"));
  EXPECT_EQ(InputSources::currentSourceID(), "com.apple.inputmethod.TCIM.Zhuyin");
  desktop().setInputSourceEnabled(kTraditional, false);
  // Zhuyin is current by now, so this request cannot succeed as a selection of the current source;
  // it has to notice that the source was disabled a moment ago.
  EXPECT_EQ(InputSources::select(kTraditional), std::unexpected(notEnabled(kTraditional)));
}

TEST_F(InputSourcesTest, CurrentSourceID) {
  EXPECT_EQ(InputSources::currentSourceID(), kABC);
  // Changes the selection behind the back of InputSources, so the next line passes only if the
  // current source is read anew.
  ASSERT_EQ(desktop().selectInputSourceByID(kTraditional), 0);
  EXPECT_EQ(InputSources::currentSourceID(), kTraditional);

  installDesktop(withSources({{std::nullopt, "无标识"}}, ""));
  EXPECT_EQ(InputSources::currentSourceID(), "") << "a current source without an id";
}

TEST_F(InputSourcesTest, SelectionByIdentifier) {
  // The last two fields together tell three outcomes apart: already current (success, no system
  // call), switched (success, one call) and refused before the system is asked (failure, no call).
  struct Case {
    const char* what;
    std::string id;
    bool succeeds;
    std::size_t systemCalls;
  };
  const Case cases[] = {
      {"the current source", kABC, true, 0},
      {"another enabled source", kSimplified, true, 1},
      {"installed, not enabled", "com.apple.inputmethod.TCIM.Zhuyin", false, 0},
      {"differs only in letter case", "com.apple.inputmethod.scim.itabc", false, 0},
      {"empty", "", false, 0},
      {"invalid UTF-8", "com.apple.\xff\xfe", false, 0},
      {"enabled, but a palette", "com.apple.CharacterPaletteIM", false, 0},
      {"enabled, but not select-capable", "com.apple.inputmethod.SCIM", false, 0},
  };
  for (const Case& c : cases) {
    // A new desktop for each case puts the current source back to ABC and the call count to zero;
    // otherwise the one call of the second case would carry over into the later ones.
    installDesktop(DesktopDescription::embeddedDefault());
    const auto result = InputSources::select(c.id);
    if (c.succeeds) {
      EXPECT_TRUE(result) << c.what;
      EXPECT_EQ(systemCurrentID(), c.id) << c.what;
    } else {
      EXPECT_EQ(result, std::unexpected(notEnabled(c.id))) << c.what;
      EXPECT_EQ(systemCurrentID(), kABC) << c.what;
    }
    EXPECT_EQ(desktop().selectCallCount(), c.systemCalls) << c.what;
  }
}

TEST_F(InputSourcesTest, TheCurrentSourceIsNeverReselectedEvenWhenItCouldNotBe) {
  // Disabling ABC would fail a lookup among the enabled sources, and the refusal would fail a
  // system call. Success with no calls therefore shows that the check for the current source comes
  // before both.
  desktop().setInputSourceEnabled(kABC, false);
  desktop().refuseSelections(-50);
  EXPECT_TRUE(InputSources::select(kABC));
  EXPECT_EQ(desktop().selectCallCount(), 0u);
}

TEST_F(InputSourcesTest, ASystemRefusalCarriesItsStatus) {
  struct Case {
    platform::OSStatus status;
    const char* text;
  };
  // The status becomes both the error code and part of the text. The last value is the smallest
  // 32-bit integer, written as a subtraction because 2147483648 does not fit in an int.
  const Case cases[] = {
      {-50, "系统拒绝切换输入法（-50）。"},
      {7, "系统拒绝切换输入法（7）。"},
      {-2147483647 - 1, "系统拒绝切换输入法（-2147483648）。"},
  };
  for (const Case& c : cases) {
    installDesktop(DesktopDescription::embeddedDefault());
    desktop().refuseSelections(c.status, 1);
    EXPECT_EQ(InputSources::select(kSimplified), std::unexpected(Error{"TIS", c.status, c.text}));
    // A refused call still counts, so exactly one means that the selection was not retried.
    EXPECT_EQ(desktop().selectCallCount(), 1u);
    EXPECT_EQ(systemCurrentID(), kABC);
  }
}

TEST_F(InputSourcesTest, OfTwoSourcesWithOneIdTheFirstInTheSystemsOrderIsSelected) {
  installDesktop(withSources({{kABC, "ABC"}, {"dup", "first"}, {"dup", "second"}}, kABC));
  ASSERT_TRUE(InputSources::select("dup"));
  // Both sources have the id "dup", so comparing ids could not tell them apart; the handle at
  // index 1 is the one named "first".
  EXPECT_EQ(desktop().currentInputSource(), desktop().inputSources()[1]);
}

TEST_F(InputSourcesTest, CanonicallyEquivalentIdentifiersAreEqual) {
  installDesktop(withSources({{kABC, "ABC"}, {"org.example.caf\u00e9", "Café"}}, kABC));
  // The source stores é as U+00E9 while this request spells it as e followed by U+0301, so a
  // bytewise comparison would find no match.
  ASSERT_TRUE(InputSources::select("org.example.cafe\u0301"));
  EXPECT_EQ(desktop().currentInputSource(), desktop().inputSources()[1]);
  EXPECT_TRUE(InputSources::select("org.example.caf\u00e9"));
  EXPECT_EQ(desktop().selectCallCount(), 1u) << "already current in its other form";
}

TEST_F(InputSourcesTest, WithoutAnySourcesNothingIsListedAndSelectionFails) {
  // With no current source either, the id reads as empty, and selecting gives the usual
  // not-enabled error rather than one of its own.
  installDesktop(withSources({}, ""));
  EXPECT_TRUE(InputSources::enabledSources().empty());
  EXPECT_EQ(InputSources::currentSourceID(), "");
  EXPECT_EQ(InputSources::select(kABC), std::unexpected(notEnabled(kABC)));
}

TEST_F(InputSourcesTest, StringProperty) {
  const auto& pinyin = desktop().inputSources()[1];
  EXPECT_EQ(InputSources::stringProperty(pinyin, platform::kTISPropertyLocalizedName), "简体拼音");
  EXPECT_EQ(InputSources::stringProperty(pinyin, platform::kTISPropertyInputSourceCategory),
            platform::kTISCategoryKeyboardInputSource);
  // A value of another type, an unknown key and a null handle all give an empty string, so a
  // caller cannot tell these cases from one another.
  EXPECT_EQ(InputSources::stringProperty(pinyin, platform::kTISPropertyInputSourceIsEnabled), "")
      << "a Boolean is not text";
  EXPECT_EQ(InputSources::stringProperty(pinyin, "TISPropertyNoSuchThing"), "");
  EXPECT_EQ(InputSources::stringProperty(nullptr, platform::kTISPropertyInputSourceID), "");
}

}  // namespace
