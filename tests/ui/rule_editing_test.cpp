// Rule editing through the settings window as the user operates it: the add
// panel with real .app folders, changing and deleting the selected rule, the
// source pickers, and the table's cells.
#include "tests/ui/ui_fixture.h"

namespace velquin::testing {
namespace {

namespace fs = std::filesystem;

// Drives the settings window through its own controls and checks each edit where it should appear:
// in the controller's rules, in the table's cells and in the saved configuration. A test launches
// the controller, works the add panel, pickers, table or buttons, then compares those places. A
// SaveLog counts from its construction, so it is created after the preparing steps and just before
// the action under test. Loops over cases call fresh() before launch(), so that no rule or bundle
// of one case reaches the next.
class RuleEditingTest : public LaunchedTest {
 protected:
  // The texts of the table's cells, row by row: "name | mode".
  std::vector<std::string> tableRows() {
    // Reads through cell(), which throws for a row without a view, so this suits only lists short
    // enough to be wholly in view. The second part is the name of the source behind the mode, as
    // in "Chat | 简体拼音".
    std::vector<std::string> out;
    for (long row = 0; row < controller->table->numberOfRows(); ++row)
      out.push_back(cell(0, row).stringValue() + " | " + cell(1, row).stringValue());
    return out;
  }
  // The returned reference does not keep the view alive: the local shared pointer is gone on
  // return, and the table must still hold the cell. Fetch the cell again after an edit that may
  // have remade it.
  platform::TextField& cell(long column, long row) {
    auto view = std::dynamic_pointer_cast<platform::TableCellView>(controller->table->viewAtColumnRow(column, row));
    // Throws because a gtest ASSERT needs a function returning void. A missing view and a view of
    // another type both end here, since the cast gives null for either.
    if (!view || !view->textField()) throw std::runtime_error("no cell with a text field");
    return *view->textField();
  }
  // Index 0 is simplified and 1 is traditional; a newly launched window stands on traditional. The
  // action is sent as well, as with a user's choice.
  void chooseMode(long index) { controller->modePicker->selectItemAndSendAction(index); }
  // Both buttons depend on a valid selected row, so they are checked as a pair.
  void expectButtonsEnabled(bool enabled) {
    EXPECT_EQ(controller->changeButton->isEnabled(), enabled);
    EXPECT_EQ(controller->removeButton->isEnabled(), enabled);
  }
};

// Which name an added application gets, and which items are skipped.
TEST_F(RuleEditingTest, AddedApplicationsAreNamedFromTheirBundles) {
  // Each case builds its bundle in one of three ways: from info if set, else from bytes, else with
  // no Info.plist at all. The format matters only together with info.
  struct Case {
    const char* what;
    const char* fileName;
    std::optional<AppInfo> info;        // a generated Info.plist
    std::optional<std::string> bytes;   // or these bytes (nothing: no Info.plist)
    PlistFormat format;
    // Ends the path in a separator, which leaves path.filename() empty; the fallback must still
    // find "Plain Tool" in "Plain Tool.app/".
    bool trailingSlash;
    // An empty string is not the same as nothing: "" expects a rule with an empty name, while
    // nothing expects no rule.
    std::optional<std::string> name;    // nothing: skipped
  };
  // The name is the first usable one of display name, bundle name and file name. Only an absent,
  // non-string or undecodable value is passed over, so an empty display name still wins over
  // "WeChat". The file name loses just its last extension: "Chat.Beta.app" gives "Chat.Beta". The
  // identifier has no such fallback, and without a usable one the item is skipped.
  const Case cases[] = {
      {"display name wins (XML)", "Chat.app", AppInfo{"com.example.chat", "微信", "WeChat"}, {}, PlistFormat::xml,
       false, "微信"},
      {"display name wins (binary)", "Chat.app", AppInfo{"com.example.chat", "微信", "WeChat"}, {},
       PlistFormat::binary, false, "微信"},
      {"bundle name only (binary)", "Chat.app", AppInfo{"com.example.chat", {}, "WeChat"}, {}, PlistFormat::binary,
       false, "WeChat"},
      {"an empty display name is used as it is", "Chat.app", AppInfo{"com.example.chat", "", "WeChat"}, {},
       PlistFormat::xml, false, ""},
      {"neither: the file name without .app", "Plain Tool.app", AppInfo{"com.example.chat", {}, {}}, {},
       PlistFormat::xml, false, "Plain Tool"},
      {"neither, chosen as a folder URL", "Plain Tool.app", AppInfo{"com.example.chat", {}, {}}, {},
       PlistFormat::binary, true, "Plain Tool"},
      {"neither, dots in the file name", "Chat.Beta.app", AppInfo{"com.example.chat", {}, {}}, {}, PlistFormat::xml,
       false, "Chat.Beta"},
      {"a name that is not a string is passed over", "Chat.app", {},
       R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
       R"(<key>CFBundleIdentifier</key><string>com.example.chat</string>)"
       R"(<key>CFBundleDisplayName</key><integer>7</integer><key>CFBundleName</key><true/></dict></plist>)",
       PlistFormat::xml, false, "Chat"},
      {"no bundle identifier", "Chat.app", AppInfo{{}, "微信", "WeChat"}, {}, PlistFormat::binary, false, {}},
      // Every added rule must stay storable: text in a declared charset is
      // decoded, and what is still not text is passed over.
      {"a Latin-1 Info.plist is decoded", "Chat.app", {},
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist version=\"1.0\"><dict>"
       "<key>CFBundleIdentifier</key><string>com.example.chat</string>"
       "<key>CFBundleDisplayName</key><string>Caf\xe9 \xc0 la carte</string></dict></plist>",
       PlistFormat::xml, false, "Café À la carte"},
      {"a display name that is not text falls through to the bundle name", "Chat.app", {},
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
       "<key>CFBundleIdentifier</key><string>com.example.chat</string>"
       "<key>CFBundleDisplayName</key><string>\xff\xfe</string>"
       "<key>CFBundleName</key><string>Chat</string></dict></plist>",
       PlistFormat::xml, false, "Chat"},
      {"a file name that is not text", "Bad\xff.app", AppInfo{"com.example.chat", {}, {}}, {}, PlistFormat::xml,
       false, "Bad\uFFFD"},
      {"a bundle identifier that is not text", "Chat.app", {},
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
       "<key>CFBundleIdentifier</key><string>com.\xc3(.chat</string></dict></plist>",
       PlistFormat::xml, false, {}},
      {"malformed Info.plist", "Chat.app", {},
       "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier</key><string>com.example.chat", PlistFormat::xml,
       false, {}},
      {"no Info.plist", "Chat.app", {}, {}, PlistFormat::xml, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Most cases reuse Chat.app and the same identifier, and at most one rule is expected, so a
    // leftover from the previous case would spoil the result.
    fresh();
    launch();
    fs::path path;
    if (c.info) {
      path = app(c.fileName, *c.info, c.format);
    } else if (c.bytes) {
      path = app(c.fileName, *c.bytes);
    } else {
      // The bundle is made by hand with its Contents folder, so that the Info.plist is the only
      // thing it lacks.
      path = home->path() / "Applications" / c.fileName;
      fs::create_directories(path / "Contents");
    }
    if (c.trailingSlash) path /= "";
    SaveLog saves;
    addApplications({path});
    std::vector<Rule> expected;
    // The mode picker is untouched since launch, hence traditional.
    if (c.name) expected.push_back(Rule{"com.example.chat", *c.name, Mode::traditional});
    EXPECT_EQ(rules(), expected);
    // Holds for the skipped items too: the save belongs to the confirmed panel, not to an added
    // rule.
    EXPECT_EQ(saves.count(), 1u);
    EXPECT_EQ(stored().rules, expected);
  }
}

// The bundle identifier is what makes two rules the same: adding it again leaves one rule, with
// both its name and its mode taken from the second time.
TEST_F(RuleEditingTest, AddingAnApplicationAgainReplacesItsRule) {
  launch();
  auto chat = app("Chat.app", AppInfo{"com.example.chat", {}, "WeChat"});
  addApplications({chat});
  ASSERT_EQ(rules(), (std::vector<Rule>{{"com.example.chat", "WeChat", Mode::traditional}}));

  // Rewrites the bundle in place under the same file name, so the path in chat now leads to the
  // new Info.plist.
  app("Chat.app", AppInfo{"com.example.chat", "微信", "WeChat"}, PlistFormat::binary);
  chooseMode(0);
  addApplications({chat});
  EXPECT_EQ(rules(), (std::vector<Rule>{{"com.example.chat", "微信", Mode::simplified}}));
  EXPECT_EQ(tableRows(), (std::vector<std::string>{"微信 | 简体拼音"}));
  EXPECT_EQ(stored().rules, rules());
}

TEST_F(RuleEditingTest, SeveralApplicationsLandSortedWithThePickersMode) {
  launch();
  // Added before the picker moves to simplified; it must keep its traditional mode when the later
  // rules are sorted around it.
  addApplications({app("Middle.app", AppInfo{"com.example.middle", {}, "Middle"})});
  chooseMode(0);
  addApplications({
      app("Notes10.app", AppInfo{"com.example.notes10", {}, "Notes 10"}),
      app("Zed.app", AppInfo{"com.example.zed", {}, "Zed"}, PlistFormat::binary),
      app("Alpha.app", AppInfo{"com.example.alpha", {}, "alpha"}),
      app("Notes9.app", AppInfo{"com.example.notes9", {}, "Notes 9"}),
  });
  // The order ignores case and compares digits as numbers: "alpha" comes before "Middle", and
  // "Notes 9" before "Notes 10". A plain byte comparison would reverse both pairs.
  EXPECT_EQ(rules(), (std::vector<Rule>{
                         {"com.example.alpha", "alpha", Mode::simplified},
                         {"com.example.middle", "Middle", Mode::traditional},
                         {"com.example.notes9", "Notes 9", Mode::simplified},
                         {"com.example.notes10", "Notes 10", Mode::simplified},
                         {"com.example.zed", "Zed", Mode::simplified},
                     }));
  EXPECT_EQ(tableRows(), (std::vector<std::string>{"alpha | 简体拼音", "Middle | 繁体拼音", "Notes 9 | 简体拼音",
                                                   "Notes 10 | 简体拼音", "Zed | 简体拼音"}));
  EXPECT_TRUE(controller->emptyRulesLabel->isHidden());
}

// A confirmed panel is one configuration change, however many items it
// brings and even when none of them could be used; a cancelled one is none.
TEST_F(RuleEditingTest, ConfirmedPanelSavesExactlyOnceAndCancelledNever) {
  struct Case {
    const char* what;
    // A function rather than a list of paths, so that the bundles are created inside the loop,
    // after fresh() and launch().
    std::function<std::vector<fs::path>()> chosen;
    // Includes the rule for Existing.app that the loop adds first: two new applications make 3,
    // none leaves 1.
    std::size_t rulesAfter;
  } cases[] = {
      {"two applications",
       [this] {
         return std::vector<fs::path>{app("A.app", AppInfo{"com.example.a", {}, "A"}),
                                      app("B.app", AppInfo{"com.example.b", {}, "B"}, PlistFormat::binary)};
       },
       3},
      {"nothing usable",
       [this] {
         // Three ways to be unusable: no bundle identifier, an Info.plist that cannot be parsed,
         // and a path where nothing exists.
         return std::vector<fs::path>{app("NoID.app", AppInfo{{}, {}, "NoID"}), app("Bad.app", "not a plist"),
                                      home->path() / "Missing.app"};
       },
       1},
      {"nothing chosen", [] { return std::vector<fs::path>{}; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    launch();
    addApplications({app("Existing.app", AppInfo{"com.example.existing", {}, "Existing"})});
    // Created after Existing.app was added, so that the save of that step is not counted.
    SaveLog saves;
    auto chosen = c.chosen();
    addApplications(chosen);
    EXPECT_EQ(rules().size(), c.rulesAfter);
    ASSERT_EQ(saves.count(), 1u);
    // What was saved must be the configuration in effect, not a state from halfway through the
    // additions.
    EXPECT_EQ(saves.saves()[0], controller->config);
  }

  fresh();
  launch();
  addApplications({app("Existing.app", AppInfo{"com.example.existing", {}, "Existing"})});
  // A copy, not a reference; otherwise the last comparison would set the configuration against
  // itself.
  const auto before = controller->config;
  SaveLog saves;
  // The panel is opened by hand here because addApplications() confirms it, and this part needs it
  // cancelled.
  ASSERT_TRUE(button("添加应用…").performClick());
  auto panel = platform::OpenPanel::current();
  ASSERT_TRUE(panel);
  app("A.app", AppInfo{"com.example.a", {}, "A"});
  ASSERT_TRUE(panel->cancel());
  EXPECT_EQ(saves.count(), 0u);
  EXPECT_EQ(controller->config, before);
}

TEST_F(RuleEditingTest, AddPanelIsASheetForApplicationBundles) {
  launch();
  ASSERT_TRUE(button("添加应用…").performClick());
  auto panel = platform::OpenPanel::current();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->title(), "选择需要设置输入法的应用");
  EXPECT_EQ(panel->allowedContentTypes(), (std::vector<platform::UTType>{platform::UTType::applicationBundle()}));
  EXPECT_EQ(panel->allowedContentTypes().at(0).identifier(), "com.apple.application-bundle");
  EXPECT_TRUE(panel->allowsMultipleSelection());
  EXPECT_EQ(panel->directoryURL(), fs::path("/Applications"));
  // An .app is a folder on disk but is offered through its content type, so directories stay off;
  // otherwise ordinary folders could be chosen too.
  EXPECT_FALSE(panel->canChooseDirectories());
  EXPECT_TRUE(panel->isSheetUp());
  // The sheet must hang on the settings window itself.
  EXPECT_EQ(panel->sheetParent(), controller->window);
}

// The panel's completion holds the controller weakly: once the controller
// is gone, answering the panel changes and saves nothing.
TEST_F(RuleEditingTest, PanelAnsweredAfterTheControllerIsGoneDoesNothing) {
  launch();
  ASSERT_TRUE(button("添加应用…").performClick());
  auto panel = platform::OpenPanel::current();
  ASSERT_TRUE(panel);
  std::weak_ptr<AppDelegate> gone = controller;
  controller.reset();
  // Without this check the test could pass for the wrong reason: another owner would keep the
  // controller alive, and the weak pointer would never be tried.
  ASSERT_TRUE(gone.expired()) << "something else keeps the controller alive";
  SaveLog saves;
  // Requiring true rules out a panel that simply refused the answer, which would also have saved
  // nothing.
  EXPECT_TRUE(panel->answer({app("Chat.app", AppInfo{"com.example.chat", {}, "Chat"})}));
  EXPECT_EQ(saves.count(), 0u);
  EXPECT_TRUE(stored().rules.empty());
}

TEST_F(RuleEditingTest, DeletingTheOnlyRuleShowsTheEmptyLabelAndDisablesTheButtons) {
  launch();
  EXPECT_FALSE(controller->emptyRulesLabel->isHidden());
  expectButtonsEnabled(false);
  addApplications({app("Chat.app", AppInfo{"com.example.chat", {}, "Chat"})});
  EXPECT_TRUE(controller->emptyRulesLabel->isHidden());
  // Adding a rule does not select it, so there is still nothing for the buttons to act on.
  expectButtonsEnabled(false);

  controller->table->selectRow(0);
  expectButtonsEnabled(true);
  SaveLog saves;
  ASSERT_TRUE(button("删除").performClick());
  EXPECT_TRUE(rules().empty());
  EXPECT_EQ(controller->table->numberOfRows(), 0);
  EXPECT_FALSE(controller->emptyRulesLabel->isHidden());
  expectButtonsEnabled(false);
  ASSERT_EQ(saves.count(), 1u);
  EXPECT_TRUE(saves.saves()[0].rules.empty());
  // performClick() reports false for a disabled button, and the unchanged save count below
  // confirms that its action did not run.
  EXPECT_FALSE(button("删除").performClick()) << "a disabled button does nothing";
  EXPECT_EQ(saves.count(), 1u);
}

// Deleting the selected last row leaves the selection past the end: that is no
// selection for the buttons.
TEST_F(RuleEditingTest, SelectionPastTheLastRuleCountsAsNone) {
  launch();
  addApplications({app("A.app", AppInfo{"com.example.a", {}, "A"}), app("B.app", AppInfo{"com.example.b", {}, "B"})});
  controller->table->selectRow(1);
  ASSERT_TRUE(button("删除").performClick());
  EXPECT_EQ(rules(), (std::vector<Rule>{{"com.example.a", "A", Mode::traditional}}));
  // With one rule left the only valid row is 0, yet the selection stays at 1. Testing the
  // selection for -1 alone would therefore leave the buttons enabled on a rule that does not
  // exist.
  EXPECT_EQ(controller->table->selectedRow(), 1);
  expectButtonsEnabled(false);
  EXPECT_TRUE(controller->emptyRulesLabel->isHidden());
}

TEST_F(RuleEditingTest, SelectingARuleMovesTheModePickerAndChangeSavesIt) {
  launch();
  chooseMode(0);
  addApplications({app("A.app", AppInfo{"com.example.a", {}, "A"})});
  chooseMode(1);
  addApplications({app("B.app", AppInfo{"com.example.b", {}, "B"})});
  // Moves the picker away from traditional, so that selecting row 1 has to bring it back to index
  // 1 to pass.
  chooseMode(0);

  controller->table->selectRow(1);
  EXPECT_EQ(controller->modePicker->indexOfSelectedItem(), 1) << "a traditional rule";
  const auto before = controller->config;
  SaveLog saves;
  ASSERT_TRUE(button("修改所选规则").performClick());
  EXPECT_EQ(controller->config, before) << "the same mode again changes nothing";
  EXPECT_EQ(saves.count(), 1u) << "but is still saved";

  controller->table->selectRow(0);
  EXPECT_EQ(controller->modePicker->indexOfSelectedItem(), 0) << "a simplified rule";
  // The mode is chosen after the row, since selecting a row sets the picker to that rule's mode
  // and would overwrite an earlier choice.
  chooseMode(1);
  ASSERT_TRUE(button("修改所选规则").performClick());
  EXPECT_EQ(rules(), (std::vector<Rule>{{"com.example.a", "A", Mode::traditional},
                                        {"com.example.b", "B", Mode::traditional}}));
  EXPECT_EQ(tableRows(), (std::vector<std::string>{"A | 繁体拼音", "B | 繁体拼音"}));
  EXPECT_EQ(saves.count(), 2u);
  EXPECT_EQ(stored().rules, rules());
  // The selection survives the edit, so the same rule can be changed again without another click.
  EXPECT_EQ(controller->table->selectedRow(), 0);
  expectButtonsEnabled(true);
}

// A double-click on a row is 修改所选规则 for that row; on the empty area it
// only deselects.
TEST_F(RuleEditingTest, DoubleClickingARowChangesItsRule) {
  launch();
  chooseMode(0);
  addApplications({app("A.app", AppInfo{"com.example.a", {}, "A"}), app("B.app", AppInfo{"com.example.b", {}, "B"})});
  controller->table->selectRow(1);
  // Selecting row 1 put the picker on simplified, so traditional is chosen afterwards. The
  // double-click on the row already selected must keep that choice: B turns traditional and A
  // stays simplified.
  chooseMode(1);
  SaveLog saves;
  EXPECT_TRUE(controller->table->doubleClickRow(1));
  EXPECT_EQ(rules(), (std::vector<Rule>{{"com.example.a", "A", Mode::simplified},
                                        {"com.example.b", "B", Mode::traditional}}));
  EXPECT_EQ(saves.count(), 1u);

  // Only rows 0 and 1 exist, so row 5 stands for the empty area below them. The selection drops to
  // -1 and nothing is saved.
  EXPECT_FALSE(controller->table->doubleClickRow(5));
  EXPECT_EQ(controller->table->selectedRow(), -1);
  EXPECT_EQ(saves.count(), 1u);
  expectButtonsEnabled(false);
}

// Either picker writes both identifiers, keeping one that is configured but
// not enabled, and the window names the new sources at once.
TEST_F(RuleEditingTest, PickingASourceWritesBothIdentifiersAndSaves) {
  // The first case changes the default source to ABC and must keep the Zhuyin identifier, although
  // that source is not enabled and so has no item of its own to be read back from. The second
  // gives both variants the same source, which is allowed: both mode titles then read 简体拼音.
  struct Case {
    const char* what;
    bool simple;
    long index;
    std::string simplifiedID;
    std::string traditionalID;
    std::vector<std::string> modeTitles;
    // The rule for Chat is traditional, so its cell follows traditionalID: it stays as it was in
    // the first case and changes in the second.
    std::vector<std::string> rows;
  } cases[] = {
      {"the default picker", true, 0, kABC, kZhuyin,
       {"默认 · ABC", "备用 · 未启用 · com.apple.inputmethod.TCIM.Zhuyin"},
       {"Chat | 未启用 · com.apple.inputmethod.TCIM.Zhuyin"}},
      {"the alternate picker", false, 1, kSimplified, kSimplified, {"默认 · 简体拼音", "备用 · 简体拼音"},
       {"Chat | 简体拼音"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    Configuration config;
    config.traditionalID = kZhuyin;
    config.rules = {{"com.example.chat", "Chat", Mode::traditional}};
    launch(config);
    SaveLog saves;
    auto& picker = c.simple ? *controller->simplePicker : *controller->traditionalPicker;
    ASSERT_TRUE(picker.selectItemAndSendAction(c.index));
    ASSERT_EQ(saves.count(), 1u);
    EXPECT_EQ(saves.saves()[0].simplifiedID, c.simplifiedID);
    EXPECT_EQ(saves.saves()[0].traditionalID, c.traditionalID);
    EXPECT_EQ(saves.saves()[0].rules, config.rules);
    EXPECT_EQ(items(*controller->modePicker), c.modeTitles);
    EXPECT_EQ(tableRows(), c.rows);
  }
}

// With many rules the window holds cells for the rows in view only, and a
// change of one rule's mode makes that rule's mode cell again and nothing else.
TEST_F(RuleEditingTest, ALongRuleListHasCellsInViewOnlyAndAnEditRemakesOneCell) {
  Configuration config;
  for (int i = 0; i < 5000; ++i)
    config.rules.push_back(Rule{"com.example.app" + std::to_string(i), "App " + std::to_string(i), Mode::simplified});
  launch(config);
  auto& table = *controller->table;
  EXPECT_EQ(table.numberOfRows(), 5000);
  // Keeps the checks below meaningful: the capacity must be far below 5000 for some rows to be out
  // of view. Rows count from 0, so the capacity itself is the first row without cells.
  ASSERT_LT(table.visibleRowCapacity(), 100);
  EXPECT_TRUE(table.viewAtColumnRow(0, 0));
  EXPECT_FALSE(table.viewAtColumnRow(0, table.visibleRowCapacity())) << "a row out of view has no cells";

  table.selectRow(2);
  chooseMode(1);
  // Holding these pointers keeps the old views alive, so a remade cell could not reuse the same
  // address and pass for the old one.
  auto nameCell = table.viewAtColumnRow(0, 2);
  auto otherModeCell = table.viewAtColumnRow(1, 3);
  SaveLog saves;
  controller->changeRule();
  EXPECT_EQ(saves.count(), 1u);
  EXPECT_EQ(stored().rules[2].mode, Mode::traditional);
  EXPECT_EQ(table.viewAtColumnRow(0, 2), nameCell);
  EXPECT_EQ(table.viewAtColumnRow(1, 3), otherModeCell);
  // Fetched anew after the edit, because this is the one cell that is replaced.
  EXPECT_EQ(cell(1, 2).stringValue(), "繁体拼音");
}

TEST_F(RuleEditingTest, CellsShowTheRuleWithTooltips) {
  Configuration config;
  // No enabled source has this identifier, so the mode cell shows "未启用 · " followed by the
  // identifier instead of a name.
  config.traditionalID = "com.example.Gone";
  config.rules = {{"com.example.chat", "Chat", Mode::simplified}, {"com.example.mail", "Mail", Mode::traditional}};
  launch(config);
  ASSERT_EQ(controller->table->numberOfRows(), 2);
  // The name column's tooltip gives the bundle identifier; the mode column's repeats the cell's
  // text, which keeps it readable when the cell cuts it short.
  struct Case {
    long column;
    long row;
    const char* text;
    const char* toolTip;
  } cases[] = {
      {0, 0, "Chat", "com.example.chat"},
      {1, 0, "简体拼音", "简体拼音"},
      {0, 1, "Mail", "com.example.mail"},
      {1, 1, "未启用 · com.example.Gone", "未启用 · com.example.Gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto& label = cell(c.column, c.row);
    EXPECT_EQ(label.stringValue(), c.text);
    EXPECT_EQ(label.toolTip(), c.toolTip);
    EXPECT_EQ(label.kind(), platform::TextField::Kind::Label);
    EXPECT_EQ(label.lineBreakMode(), platform::NSLineBreakByTruncatingTail);
  }
  // One cell in full: the label fills the cell's width, centred vertically.
  EXPECT_EQ(platform::dumpView(*controller->table->viewAtColumnRow(0, 1)),
            "#1 NSTableCellView textField=#2\n"
            "  #2 NSTextField label \"Mail\" lineBreak=truncatingTail translatesAutoresizingMask=no "
            "toolTip=\"com.example.mail\"\n"
            "    constraint leading == #1.leading\n"
            "    constraint trailing == #1.trailing\n"
            "    constraint centerY == #1.centerY\n");
}

}  // namespace
}  // namespace velquin::testing
