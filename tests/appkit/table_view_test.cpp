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

TEST_F(TableViewTest, SelectingARowTellsTheDelegateOnlyWhenTheSelectionChanges) {
  controller->names = {"a", "b", "c"};
  table->reloadData();
  EXPECT_EQ(table->selectedRow(), -1);

  table->selectRow(2);
  EXPECT_EQ(table->selectedRow(), 2);
  EXPECT_EQ(controller->selectionChanges, 1);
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
  EXPECT_EQ(table->selectedRow(), 2);
  EXPECT_EQ(controller->selectionChanges, 1);
}

TEST_F(TableViewTest, DataSourceAndDelegateAreNotOwned) {
  controller->names = {"a"};
  controller.reset();
  table->reloadData();
  EXPECT_EQ(table->numberOfRows(), 0);
  table->selectRow(0);
  EXPECT_EQ(table->selectedRow(), -1);
}

}  // namespace
}  // namespace velquin::testing
