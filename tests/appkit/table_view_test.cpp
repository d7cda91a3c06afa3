/*
 * Checks which cells a table requests from its data source and delegate, and how scrolling,
 * reloading and selecting change what it holds. One controller plays both roles and logs each
 * request in order, so a test can compare the exact sequence of calls. The table keeps cells only
 * for the rows in view and does not own the controller.
 */
#include "platform/appkit/table_view.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

namespace velquin::testing {
namespace {

using platform::TableColumn;
using platform::TableView;

// Rows of names; cells are labels, one per row and column.
class RowsController : public platform::TableViewDataSource, public platform::TableViewDelegate {
 public:
  long numberOfRowsInTableView(TableView& table) override {
    asked.push_back("rows");
    tableSeen = &table;
    return static_cast<long>(names.size());
  }
  std::shared_ptr<platform::View> tableViewViewForTableColumnRow(TableView&, const TableColumn* column,
                                                                 long row) override {
    // Logs the column identifier followed by the row, so "mode1" is the mode column of the second
    // row. The name is then read without a bounds check, which relies on the table asking only for
    // rows within the count reported above.
    asked.push_back(column->identifier() + std::to_string(row));
    return platform::TextField::labelWithString(names[static_cast<std::size_t>(row)]);
  }
  void tableViewSelectionDidChange() override { ++selectionChanges; }

  std::vector<std::string> names;
  std::vector<std::string> asked;
  TableView* tableSeen = nullptr;
  int selectionChanges = 0;
};

class TableViewTest : public FreshDesktopTest {
 protected:
  void SetUp() override {
    FreshDesktopTest::SetUp();
    // The order of adding sets the column indexes used by the tests: name is 0 and mode is 1.
    table->addTableColumn(TableColumn::initWithIdentifier("name"));
    table->addTableColumn(TableColumn::initWithIdentifier("mode"));
    table->setDataSource(controller);
    table->setDelegate(controller);
  }
  std::string cellText(long column, long row) {
    auto cell = std::dynamic_pointer_cast<platform::TextField>(table->viewAtColumnRow(column, row));
    return cell ? cell->stringValue() : "<none>";
  }

  std::shared_ptr<TableView> table = std::make_shared<TableView>();
  std::shared_ptr<RowsController> controller = std::make_shared<RowsController>();
};

TEST_F(TableViewTest, ReloadAsksForRowsThenEveryCellRowByRow) {
  controller->names = {"Discord", "WeChat"};
  table->reloadData();
  EXPECT_EQ(controller->asked, (std::vector<std::string>{"rows", "name0", "mode0", "name1", "mode1"}));
  EXPECT_EQ(controller->tableSeen, table.get());
  EXPECT_EQ(table->numberOfRows(), 2);
  EXPECT_EQ(cellText(0, 1), "WeChat");
  EXPECT_EQ(cellText(2, 0), "<none>");
  EXPECT_EQ(cellText(0, 2), "<none>");

  controller->names = {};
  table->reloadData();
  EXPECT_EQ(table->numberOfRows(), 0);
  EXPECT_EQ(cellText(0, 0), "<none>");
}

// As the real table: cells are made for the rows in view only, however many
// rows there are, and only the ones asked for are made again.
TEST_F(TableViewTest, CellsAreMadeForTheRowsInViewOnly) {
  for (int i = 0; i < 100'000; ++i) controller->names.push_back("app" + std::to_string(i));
  table->setRowHeight(30);
  table->setVisibleHeight(95);  // three rows and part of a fourth
  // 95 / 30 is a little over 3, and the partly visible row counts, so the capacity rounds up to 4.
  ASSERT_EQ(table->visibleRowCapacity(), 4);
  table->reloadData();
  EXPECT_EQ(controller->asked, (std::vector<std::string>{"rows", "name0", "mode0", "name1", "mode1", "name2", "mode2",
                                                         "name3", "mode3"}));
  EXPECT_EQ(table->numberOfRows(), 100'000);
  EXPECT_EQ(cellText(0, 3), "app3");
  EXPECT_EQ(cellText(0, 4), "<none>") << "not in view";

  controller->asked.clear();
  // Row 5 becomes the last of the four visible rows, so the first is 5 - 4 + 1 = 2. Rows 0 and 1
  // lose their cells, and only rows 4 and 5 need new ones.
  table->scrollRowToVisible(5);
  EXPECT_EQ(controller->asked, (std::vector<std::string>{"name4", "mode4", "name5", "mode5"})) << "rows 2 and 3 kept";
  EXPECT_EQ(table->firstVisibleRow(), 2);
  EXPECT_EQ(cellText(0, 1), "<none>");
  EXPECT_EQ(cellText(1, 5), "app5");

  controller->asked.clear();
  // Held to compare identity: reloading column 1 alone must leave this cell of column 0 as the
  // same object, even though the name behind it has changed.
  auto nameCell = table->viewAtColumnRow(0, 3);
  controller->names[3] = "renamed";
  table->reloadDataForRowIndexesColumnIndexes({3, 90'000}, {1});
  EXPECT_EQ(controller->asked, (std::vector<std::string>{"mode3"})) << "a row out of view is not made";
  EXPECT_EQ(table->viewAtColumnRow(0, 3), nameCell);
  EXPECT_EQ(cellText(1, 3), "renamed");

  // Fewer rows than the view was scrolled to: the view shows the last ones.
  controller->names.resize(3);
  // The view began at row 2 with room for four rows. Three rows now fit completely, so the first
  // visible row falls back to 0 and not to a negative index.
  table->reloadData();
  EXPECT_EQ(table->firstVisibleRow(), 0);
  EXPECT_EQ(cellText(0, 2), "app2");
}

TEST_F(TableViewTest, SelectingARowTellsTheDelegateOnlyWhenTheSelectionChanges) {
  controller->names = {"a", "b", "c"};
  table->reloadData();
  EXPECT_EQ(table->selectedRow(), -1);

  table->selectRow(2);
  EXPECT_EQ(table->selectedRow(), 2);
  EXPECT_EQ(controller->selectionChanges, 1);
  // Selecting the row that is already selected sends no notice, while clearing the selection below
  // counts as a change.
  table->selectRow(2);
  EXPECT_EQ(controller->selectionChanges, 1);
  table->selectRow(5);  // a click below the last row clears the selection
  EXPECT_EQ(table->selectedRow(), -1);
  EXPECT_EQ(controller->selectionChanges, 2);
}

TEST_F(TableViewTest, SelectionSurvivesAReloadWithFewerRows) {
  controller->names = {"a", "b", "c"};
  table->reloadData();
  table->selectRow(2);
  controller->names = {"a"};
  table->reloadData();
  // The reload neither clears nor reports the selection, so selectedRow can point past the last
  // row. Code that indexes its data with it must check the range first.
  EXPECT_EQ(table->selectedRow(), 2);
  EXPECT_EQ(controller->selectionChanges, 1);
}

TEST_F(TableViewTest, DataSourceAndDelegateAreNotOwned) {
  controller->names = {"a"};
  // Destroys the controller, since the fixture holds its only strong reference. The table then
  // treats a missing data source as having no rows, so selecting row 0 is out of range and leaves
  // -1.
  controller.reset();
  table->reloadData();
  EXPECT_EQ(table->numberOfRows(), 0);
  table->selectRow(0);
  EXPECT_EQ(table->selectedRow(), -1);
}

}  // namespace
}  // namespace velquin::testing
