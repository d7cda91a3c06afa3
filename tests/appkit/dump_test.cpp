/*
 * Compares the text dumps of a window and of a menu with complete expected strings. The first test
 * builds a small tree with stacks, controls, a table and constraints, setting properties as it
 * goes, and dumps it once everything is in place. The second does the same for a menu. Because the
 * whole text is compared, a change to the dump's wording, order, numbering or indentation has to
 * be made in these strings as well.
 */
#include "platform/appkit/dump.h"

#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "tests/appkit/recorder.h"
#include "tests/support/fixtures.h"

namespace velquin::testing {
namespace {

using namespace platform;

// Serves as both data source and delegate for a table of one row. The cell holds its label as a
// subview and also names it as its text field, so the dump shows it twice: as the reference
// textField=#13 and as the nested view #13.
class OneRow : public TableViewDataSource, public TableViewDelegate {
 public:
  long numberOfRowsInTableView(TableView&) override { return 1; }
  std::shared_ptr<View> tableViewViewForTableColumnRow(TableView&, const TableColumn* column, long) override {
    auto label = TextField::labelWithString(column->identifier() == "name" ? "Discord" : "繁体拼音");
    label->setLineBreakMode(NSLineBreakByTruncatingTail);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto cell = std::make_shared<TableCellView>();
    cell->addSubview(label);
    cell->setTextField(label);
    // Made after the label has joined the cell, since AppKit wants views tied by a constraint to
    // share an ancestor. The dump prints it under the label, the view on its left-hand side.
    LayoutConstraint::activateConstraints({label->leadingAnchor().constraintEqualToAnchor(cell->leadingAnchor())});
    return cell;
  }
};

class DumpTest : public FreshDesktopTest {};

TEST_F(DumpTest, SmallWindowDumpsEveryPropertySetInTreeOrder) {
  // An empty selector set is enough, because no action is sent here. The dump takes the target's
  // name from className, which gives "Recorder".
  auto target = std::make_shared<ActionRecorder>(std::set<std::string>{});
  // The table does not own its data source or delegate, so this local must live until the dump is
  // taken.
  auto rows = std::make_shared<OneRow>();

  // Style 15 is 1 + 2 + 4 + 8, which the dump spells out as titled, closable, miniaturizable and
  // resizable.
  auto window = Window::initWithContentRect({0, 0, 300, 200}, 15, BackingStore::Buffered, false);
  window->setTitle("Small");
  window->setContentMinSize({280, 180});
  window->setReleasedWhenClosed(false);
  // The origin in the expected text comes from centring the frame on the default 1440×875 screen:
  // (1440 - 300) / 2 = 570 and (875 - 200 - 28) / 2 = 323.5.
  window->center();
  auto content = window->contentView();

  auto root = std::make_shared<StackView>();
  root->setOrientation(UserInterfaceLayoutOrientation::Vertical);
  root->setAlignment(LayoutAttribute::Leading);
  root->setSpacing(12);
  root->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(root);
  LayoutConstraint::activateConstraints({
      root->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 24),
      root->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor(), -16),
  });

  auto title = TextField::labelWithString("Velquin");
  title->setFont(Font::systemFontOfSize(23, FontWeight::Semibold));
  auto spacer = std::make_shared<View>();
  spacer->setContentHuggingPriority(250, LayoutConstraintOrientation::Horizontal);
  auto toggle = std::make_shared<Switch>();
  toggle->setTarget(target);
  toggle->setAction("checkboxChanged");
  toggle->setState(NSControlStateValueOn);
  toggle->setAccessibilityLabel("自动切换");
  auto refresh = Button::buttonWithImage(Image::imageWithSystemSymbolName("arrow.clockwise", "刷新输入法"), target,
                                         "refreshClicked");
  refresh->setBordered(false);
  refresh->setToolTip("刷新已启用的输入法");
  auto header = StackView::stackViewWithViews({title, spacer, toggle, refresh});
  header->setSpacing(9);
  root->addArrangedSubview(header);
  // Set on the root stack but printed on the header's own line as spacingAfter=22, next to the
  // header's inner spacing of 9.
  root->setCustomSpacingAfterView(22, header);

  auto picker = std::make_shared<PopUpButton>();
  picker->addItemWithTitle("ABC");
  picker->lastItem()->setRepresentedObject("com.apple.keylayout.ABC");
  picker->addItemWithTitle("未启用 · x");
  // Moves the selection off item 0, which a pop-up selects by itself when its first item is added,
  // so that the dump has to follow the real selection.
  picker->selectItemAtIndex(1);
  picker->setContentCompressionResistancePriority(250, LayoutConstraintOrientation::Horizontal);
  root->addArrangedSubview(picker);
  // The picker must already be in root for the two widths to be tied. The constraint is listed
  // under the picker and refers to root by its number.
  LayoutConstraint::activateConstraints({picker->widthAnchor().constraintEqualToAnchor(root->widthAnchor())});

  auto table = std::make_shared<TableView>();
  auto nameColumn = TableColumn::initWithIdentifier("name");
  nameColumn->setTitle("应用");
  nameColumn->setWidth(310);
  table->addTableColumn(nameColumn);
  table->setStyle(NSTableViewStyleInset);
  table->setRowHeight(30);
  table->setDataSource(rows);
  table->setDelegate(rows);
  // Comes after the column, data source and delegate are set, because the reload is what asks them
  // for the row count and the cell that the dump lists.
  table->reloadData();
  auto scroll = std::make_shared<ScrollView>();
  scroll->setDocumentView(table);
  scroll->setHasVerticalScroller(true);
  scroll->setBorderType(NSBezelBorder);
  auto area = std::make_shared<View>();
  area->addSubview(scroll);
  auto empty = TextField::labelWithString("尚无应用规则");
  empty->setTextColor(Color::secondaryLabelColor());
  empty->setFont(Font::systemFontOfSize(12));
  empty->setHidden(true);
  area->addSubview(empty);
  root->addArrangedSubview(area);
  // One constraint has no second view and prints as a bare "height >= 105"; the other has both a
  // view and an offset and prints as "#9.centerY + 14".
  LayoutConstraint::activateConstraints({
      area->heightAnchor().constraintGreaterThanOrEqualToConstant(105),
      empty->centerYAnchor().constraintEqualToAnchor(area->centerYAnchor(), 14),
  });

  // The newline and the quotes must come out escaped, or one view's text would break across lines
  // of the dump.
  auto status = TextField::wrappingLabelWithString("line one\n\"two\"");
  status->setTextColor(Color::systemRedColor());
  root->addArrangedSubview(status);

  auto separator = std::make_shared<Box>();
  separator->setBoxType(NSBoxSeparator);
  content->addSubview(separator);  // not arranged in the stack

  // Views are numbered depth first, parents before children: the header is #3, its children are #4
  // to #7, and the picker follows as #8. The scroll view's line names #11 before that view's own
  // line, so numbers must be known ahead of printing. Some values that were never set here appear
  // too, such as resizingMask=3 and selectedRow=-1. In a raw string the backslashes are literal
  // characters.
  const char* expected = R"(NSWindow title="Small"
  contentRect=(570, 323.5, 300, 200) styleMask=15(titled|closable|miniaturizable|resizable) backing=buffered defer=no
  contentMinSize=280x180 centered=yes releasedWhenClosed=no alpha=1 ignoresMouseEvents=no collectionBehavior=0
  visible=no miniaturized=no key=no
contentView
  #1 NSView
    #2 NSStackView orientation=vertical alignment=leading spacing=12 translatesAutoresizingMask=no
      constraint leading == #1.leading + 24
      constraint bottom == #1.bottom - 16
      #3 NSStackView orientation=horizontal spacing=9 spacingAfter=22
        #4 NSTextField label "Velquin" font=system 23 semibold
        #5 NSView hugging.h=250
        #6 NSSwitch state=on action=checkboxChanged target=Recorder accessibilityLabel="自动切换"
        #7 NSButton image=symbol "arrow.clockwise" description="刷新输入法" bordered=no action=refreshClicked target=Recorder toolTip="刷新已启用的输入法"
      #8 NSPopUpButton items=2 selected=1 compressionResistance.h=250
        constraint width == #2.width
        item 0 "ABC" object="com.apple.keylayout.ABC"
        item 1 "未启用 · x" (selected)
      #9 NSView
        constraint height >= 105
        #10 NSScrollView documentView=#11 verticalScroller=yes autohidesScrollers=no border=bezel
          #11 NSTableView style=inset rowHeight=30 dataSource=(object) delegate=(object) rows=1 selectedRow=-1
            column "name" title="应用" width=310 resizingMask=3
            row 0
              cell "name"
                #12 NSTableCellView textField=#13
                  #13 NSTextField label "Discord" lineBreak=truncatingTail translatesAutoresizingMask=no
                    constraint leading == #12.leading
        #14 NSTextField label "尚无应用规则" font=system 12 color=secondaryLabelColor hidden
          constraint centerY == #9.centerY + 14
      #15 NSTextField wrappingLabel "line one\n\"two\"" color=systemRedColor
    #16 NSBox boxType=separator
)";
  EXPECT_EQ(dumpViewTree(*window), expected);
}

TEST_F(DumpTest, MenuDumpShowsDisabledItemsSeparatorsActionsAndKeys) {
  auto target = std::make_shared<ActionRecorder>(std::set<std::string>{});
  auto menu = std::make_shared<Menu>();
  menu->addItemWithTitle("Velquin · 本地输入法切换", "", "");
  menu->addItem(MenuItem::separatorItem());
  auto settings = MenuItem::initWithTitle("应用规则与输入法设置…", "showSettings", ",");
  settings->setTarget(target);
  menu->addItem(settings);
  // Has an action but no target. It must print as target=nil and not as disabled, the word kept
  // for the caption, which has no action.
  auto untargeted = MenuItem::initWithTitle("Quit", "quit", "q");
  menu->addItem(untargeted);
  // Separators take an index as well, so the settings item is number 2. Each key is printed with
  // the Command modifier that comes with it by default.
  EXPECT_EQ(dumpMenu(*menu), R"(NSMenu
  0 "Velquin · 本地输入法切换" disabled
  1 separator
  2 "应用规则与输入法设置…" action=showSettings target=Recorder key=command+","
  3 "Quit" action=quit target=nil key=command+"q"
)");
}

}  // namespace
}  // namespace velquin::testing
