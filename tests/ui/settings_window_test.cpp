// The settings window: its layout as a whole, the source pickers and the mode
// picker as the window fills and refreshes them.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/ui/ui_fixture.h"

namespace velquin::testing {
namespace {

// Launches a controller on a fresh desktop, works its settings window as a user would, and
// compares what the pickers then hold with lists written out by hand. Sources are compared as
// "title=identifier", so a right name over a wrong identifier still fails. Desktop and stored
// configuration have to be set up before launch(), which fills the window; later desktop changes
// show after a refresh. The tables call fresh() at the start of each case, since desktop, HOME and
// controller would otherwise carry over from the one before.
const std::filesystem::path kGolden = std::filesystem::path(VELQUIN_SOURCE_DIR) / "tests/ui/golden/settings_window.txt";

class SettingsWindowTest : public LaunchedTest {};

// The whole window as a normal launch on the default desktop leaves it: every
// property, constraint, item and target the build sets. Regenerate with
// VELQUIN_UPDATE_GOLDEN=1 and review the diff line by line.
TEST_F(SettingsWindowTest, FreshWindowMatchesTheGoldenDump) {
  launch();
  // Taken straight after launch, before any control is touched, so the dump holds just what the
  // build and the first fill set.
  const std::string actual = platform::dumpViewTree(*controller->window);
  // Only the variable's presence counts, so even an empty value or 0 rewrites the file. The
  // temporary stream closes at the end of this statement, which puts the new text on disk before
  // it is opened for reading below. A run that regenerates therefore compares the dump with itself
  // and proves nothing.
  if (std::getenv("VELQUIN_UPDATE_GOLDEN")) std::ofstream(kGolden, std::ios::binary) << actual;
  std::ifstream file(kGolden, std::ios::binary);
  ASSERT_TRUE(file) << "missing " << kGolden;
  std::stringstream expected;
  expected << file.rdbuf();
  EXPECT_EQ(actual, expected.str());
}

TEST_F(SettingsWindowTest, ConfiguredSourceThatIsNotEnabledIsListedLastAndSelected) {
  // The order matters, because the selected indexes in the table count from it: ABC is 0,
  // simplified 1, traditional 2.
  const std::vector<std::string> enabled = {"ABC=" + std::string(kABC), "简体拼音=" + std::string(kSimplified),
                                            "繁体拼音=" + std::string(kTraditional)};
  struct Case {
    const char* name;
    std::string simplifiedID;
    std::string traditionalID;
    std::vector<std::string> simpleItems;
    long simpleSelected;
    std::vector<std::string> traditionalItems;
    long traditionalSelected;
    std::vector<std::string> modeTitles;
  };
  // Works on a copy, so `enabled` stays at three items and the extra one lands at index 3. Its
  // title carries the identifier, not a name, even for a source that is installed and has one.
  auto plus = [&](const std::string& id) {
    auto list = enabled;
    list.push_back("未启用 · " + id + "=" + id);
    return list;
  };
  // In the first case the simplified picker gets Zhuyin as a fourth item and selects index 3,
  // while the traditional picker keeps three items and selects 2: an item added for one picker's
  // source must not appear in the other. With the same missing source in both, each picker gets
  // its own copy.
  const Case cases[] = {
      {"simplified is installed but not enabled", kZhuyin, kTraditional, plus(kZhuyin), 3, enabled, 2,
       {"默认 · 未启用 · com.apple.inputmethod.TCIM.Zhuyin", "备用 · 繁体拼音"}},
      {"traditional is not installed at all", kSimplified, "com.example.Gone", enabled, 1,
       plus("com.example.Gone"), 3, {"默认 · 简体拼音", "备用 · 未启用 · com.example.Gone"}},
      {"both the same missing source", "com.example.Gone", "com.example.Gone", plus("com.example.Gone"), 3,
       plus("com.example.Gone"), 3,
       {"默认 · 未启用 · com.example.Gone", "备用 · 未启用 · com.example.Gone"}},
      {"both on ABC", kABC, kABC, enabled, 0, enabled, 0, {"默认 · ABC", "备用 · ABC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Configuration config;
    config.simplifiedID = c.simplifiedID;
    config.traditionalID = c.traditionalID;
    launch(config);
    EXPECT_EQ(items(*controller->simplePicker), c.simpleItems);
    EXPECT_EQ(controller->simplePicker->indexOfSelectedItem(), c.simpleSelected);
    EXPECT_EQ(items(*controller->traditionalPicker), c.traditionalItems);
    EXPECT_EQ(controller->traditionalPicker->indexOfSelectedItem(), c.traditionalSelected);
    // These entries have no "=identifier" part because items() adds it only for an item with a
    // represented object, and the mode picker's items carry none.
    EXPECT_EQ(items(*controller->modePicker), c.modeTitles);
  }
}

TEST_F(SettingsWindowTest, WithoutEnabledSourcesEachPickerHoldsOnlyItsConfiguredSource) {
  // Done before launch, so the very first fill already finds no enabled source; the stored default
  // configuration still names the simplified and traditional ones.
  for (const char* id : {kABC, kSimplified, kTraditional}) desktop().setInputSourceEnabled(id, false);
  launch();
  EXPECT_EQ(items(*controller->simplePicker),
            (std::vector<std::string>{"未启用 · " + std::string(kSimplified) + "=" + kSimplified}));
  EXPECT_EQ(controller->simplePicker->indexOfSelectedItem(), 0);
  EXPECT_EQ(items(*controller->traditionalPicker),
            (std::vector<std::string>{"未启用 · " + std::string(kTraditional) + "=" + kTraditional}));
  EXPECT_EQ(controller->traditionalPicker->indexOfSelectedItem(), 0);
  // The mode picker keeps its two entries even with nothing enabled, since it is built from the
  // configured pair and not from the system's list.
  EXPECT_EQ(items(*controller->modePicker),
            (std::vector<std::string>{"默认 · 未启用 · " + std::string(kSimplified),
                                      "备用 · 未启用 · " + std::string(kTraditional)}));
}

// The pickers find a configured source as switching does: canonically
// equivalent identifiers are the same source.
TEST_F(SettingsWindowTest, ASourceStoredInDecomposedFormIsSelectedNotShownAsMissing) {
  platform::InputSourceRecord cafe;
  cafe.id = "com.example.caf\u00e9";  // composed, as the system reports it
  cafe.localizedName = "Café";
  cafe.type = platform::kTISTypeKeyboardInputMethodWithoutModes;
  desktop().addInputSource(cafe);
  Configuration config;
  // The same text as the identifier above but different bytes: e followed by a combining accent,
  // against the single character é. A byte comparison would miss the match, add a fifth item and
  // select index 4.
  config.simplifiedID = "com.example.cafe\u0301";  // decomposed, as stored
  launch(config);
  EXPECT_EQ(items(*controller->simplePicker).size(), 4u) << "no 未启用 item";
  // The added source follows the three default ones, hence index 3 of four.
  EXPECT_EQ(controller->simplePicker->indexOfSelectedItem(), 3);
  EXPECT_EQ(items(*controller->modePicker)[0], "默认 · Café");
}

// Sources are listed one item each, as the system lists them, even when two
// share a name: the configured one is still the selected item.
TEST_F(SettingsWindowTest, SourcesSharingANameAreEachListed) {
  // Shares its title with the built-in simplified source and differs in identifier. AppKit's
  // addItemWithTitle removes an existing item of the same title, so filling a pop-up that way
  // would lose one of the two.
  platform::InputSourceRecord twin;
  twin.id = "com.example.inputmethod.Pinyin";
  twin.localizedName = "简体拼音";
  twin.type = platform::kTISTypeKeyboardInputMethodWithoutModes;
  desktop().addInputSource(twin);
  Configuration config;
  config.traditionalID = "com.example.inputmethod.Pinyin";
  launch(config);
  const std::vector<std::string> expected = {"ABC=" + std::string(kABC), "简体拼音=" + std::string(kSimplified),
                                             "繁体拼音=" + std::string(kTraditional),
                                             "简体拼音=com.example.inputmethod.Pinyin"};
  EXPECT_EQ(items(*controller->simplePicker), expected);
  EXPECT_EQ(controller->simplePicker->indexOfSelectedItem(), 1);
  EXPECT_EQ(items(*controller->traditionalPicker), expected);
  // Indexes 1 and 3 show the same text, so choosing the selected item by title could not tell them
  // apart; the identifier has to decide.
  EXPECT_EQ(controller->traditionalPicker->indexOfSelectedItem(), 3);

  // Created after launch(config), which itself writes the configuration; a log started earlier
  // would count that write too.
  SaveLog saves;
  ASSERT_TRUE(controller->simplePicker->selectItemAndSendAction(0));
  ASSERT_EQ(saves.count(), 1u);
  // A save writes the whole configuration, so the untouched traditional source must come through
  // along with the new simplified one.
  EXPECT_EQ(saves.saves()[0].simplifiedID, kABC);
  EXPECT_EQ(saves.saves()[0].traditionalID, "com.example.inputmethod.Pinyin");
}

TEST_F(SettingsWindowTest, ModePickerStartsAtTheAlternateAndKeepsTheUsersChoice) {
  launch();
  ASSERT_EQ(controller->modePicker->indexOfSelectedItem(), 1);
  EXPECT_EQ(controller->modePicker->titleOfSelectedItem(), "备用 · 繁体拼音");

  // Moves away from the starting index 1, so that a refresh which put the picker back to its
  // initial entry would be noticed below.
  controller->modePicker->selectItemAndSendAction(0);
  ASSERT_TRUE(refreshButton().performClick());
  EXPECT_EQ(controller->modePicker->indexOfSelectedItem(), 0) << "after the refresh button";

  controller->window->close();
  // Index 3 is the settings item of the status menu, which shows the window again.
  ASSERT_TRUE(menu().performActionForItemAtIndex(3));
  EXPECT_EQ(controller->modePicker->indexOfSelectedItem(), 0) << "after showing the window again";

  // Picking a source retitles the mode picker but keeps its selection.
  ASSERT_TRUE(controller->simplePicker->selectItemAndSendAction(0));
  // Only the first title changes, from 简体拼音 to ABC. Rebuilding the items must carry the selection
  // over by position, as the old title no longer exists.
  EXPECT_EQ(items(*controller->modePicker), (std::vector<std::string>{"默认 · ABC", "备用 · 繁体拼音"}));
  EXPECT_EQ(controller->modePicker->indexOfSelectedItem(), 0);
}

// The pickers follow the system's enabled sources only when the window is
// refreshed, and a refresh never changes or saves the configuration.
TEST_F(SettingsWindowTest, RefreshFollowsTheSystemWithoutSaving) {
  struct Case {
    const char* name;
    std::function<void(platform::Desktop&)> change;
    std::vector<std::string> simpleItems;
    long simpleSelected;
    std::vector<std::string> traditionalItems;
    long traditionalSelected;
    std::vector<std::string> modeTitles;
  };
  const std::string abc = "ABC=" + std::string(kABC);
  const std::string simplified = "简体拼音=" + std::string(kSimplified);
  const std::string traditional = "繁体拼音=" + std::string(kTraditional);
  const std::string zhuyin = "注音=" + std::string(kZhuyin);
  // In the second case the traditional picker's selected index is 2 before and after, yet the item
  // there changes from the enabled source to the 未启用 one. The index alone would not show this, so
  // the item lists are compared as well.
  const Case cases[] = {
      {"a newly enabled source joins both pickers",
       [](platform::Desktop& d) { d.setInputSourceEnabled(kZhuyin, true); },
       {abc, simplified, traditional, zhuyin}, 1, {abc, simplified, traditional, zhuyin}, 2,
       {"默认 · 简体拼音", "备用 · 繁体拼音"}},
      {"a configured source no longer enabled stays as the not-enabled item",
       [](platform::Desktop& d) { d.setInputSourceEnabled(kTraditional, false); },
       {abc, simplified}, 1,
       {abc, simplified, "未启用 · " + std::string(kTraditional) + "=" + kTraditional}, 2,
       {"默认 · 简体拼音", "备用 · 未启用 · " + std::string(kTraditional)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    launch();
    const auto before = items(*controller->simplePicker);
    // Runs while the window is already filled, and asks for the desktop after fresh(), which has
    // replaced the previous one.
    c.change(desktop());
    EXPECT_EQ(items(*controller->simplePicker), before) << "nothing changes before a refresh";

    SaveLog saves;
    ASSERT_TRUE(refreshButton().performClick());
    EXPECT_EQ(items(*controller->simplePicker), c.simpleItems);
    EXPECT_EQ(controller->simplePicker->indexOfSelectedItem(), c.simpleSelected);
    EXPECT_EQ(items(*controller->traditionalPicker), c.traditionalItems);
    EXPECT_EQ(controller->traditionalPicker->indexOfSelectedItem(), c.traditionalSelected);
    EXPECT_EQ(items(*controller->modePicker), c.modeTitles);
    EXPECT_EQ(saves.count(), 0u);
    // The log covers what was written and this covers what is held in memory; a refresh that
    // altered the configuration without saving it would pass the first check alone.
    EXPECT_EQ(controller->config, Configuration{});
  }
}

}  // namespace
}  // namespace velquin::testing
