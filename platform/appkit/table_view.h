// Stand-in for a view-based NSTableView with its columns, data source and
// delegate, and NSTableCellView. As the real table does, it asks the delegate
// for cells of the rows in view only: reloadData asks the data source for the
// number of rows and the delegate for a cell for every column of each visible
// row, and keeps those cells for inspection. The rows in view are a window of
// visibleRowCapacity() rows that scrollRowToVisible moves; nothing is drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/controls.h"
#include "platform/appkit/view.h"

namespace platform {

class TableView;

inline constexpr std::uint64_t NSTableColumnNoResizing = 0;
inline constexpr std::uint64_t NSTableColumnAutoresizingMask = 1;
inline constexpr std::uint64_t NSTableColumnUserResizingMask = 2;

class TableColumn : public Object {
 public:
  explicit TableColumn(std::string identifier) : identifier_(std::move(identifier)) {}
  // initWithIdentifier:
  static std::shared_ptr<TableColumn> initWithIdentifier(std::string identifier) {
    return std::make_shared<TableColumn>(std::move(identifier));
  }

  std::string className() const override { return "NSTableColumn"; }
  const std::string& identifier() const { return identifier_; }
  // The header's title (NSTableColumn title).
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  double width() const { return width_; }
  void setWidth(double width) { width_ = width; }
  std::uint64_t resizingMask() const { return resizingMask_; }
  void setResizingMask(std::uint64_t mask) { resizingMask_ = mask; }

 private:
  std::string identifier_;
  std::string title_;
  double width_ = 100;  // AppKit's default column width
  std::uint64_t resizingMask_ = NSTableColumnAutoresizingMask | NSTableColumnUserResizingMask;
};
using TableColumnPtr = std::shared_ptr<TableColumn>;

// NSTableViewDataSource, the part a view-based table uses.
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual long numberOfRowsInTableView(TableView& tableView) = 0;
};

// NSTableViewDelegate. `column` is null for a row without columns.
class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  virtual std::shared_ptr<View> tableViewViewForTableColumnRow(TableView& tableView, const TableColumn* column,
                                                               long row) = 0;
  virtual void tableViewSelectionDidChange() {}
};

enum class TableViewStyle { Automatic = 0, FullWidth = 1, Inset = 2, SourceList = 3, Plain = 4 };
inline constexpr TableViewStyle NSTableViewStyleInset = TableViewStyle::Inset;
const char* tableViewStyleName(TableViewStyle style);

enum class TableViewColumnAutoresizingStyle {
  None = 0,
  Uniform = 1,
  Sequential = 2,
  ReverseSequential = 3,
  LastColumnOnly = 4,
  FirstColumnOnly = 5,
};
inline constexpr TableViewColumnAutoresizingStyle NSTableViewUniformColumnAutoresizingStyle =
    TableViewColumnAutoresizingStyle::Uniform;
const char* columnAutoresizingStyleName(TableViewColumnAutoresizingStyle style);

class TableView : public Control {
 public:
  std::string className() const override { return "NSTableView"; }

  void addTableColumn(const std::shared_ptr<TableColumn>& column) { columns_.push_back(column); }
  const std::vector<std::shared_ptr<TableColumn>>& tableColumns() const { return columns_; }
  // -1 when no column has that identifier.
  long columnWithIdentifier(const std::string& identifier) const;

  TableViewStyle style() const { return style_.value_or(TableViewStyle::Automatic); }
  void setStyle(TableViewStyle style) { style_ = style; }
  const std::optional<TableViewStyle>& styleIfSet() const { return style_; }
  double rowHeight() const { return rowHeight_.value_or(kDefaultRowHeight); }
  void setRowHeight(double height) { rowHeight_ = height; }
  const std::optional<double>& rowHeightIfSet() const { return rowHeight_; }
  TableViewColumnAutoresizingStyle columnAutoresizingStyle() const {
    return autoresizing_.value_or(TableViewColumnAutoresizingStyle::LastColumnOnly);
  }
  void setColumnAutoresizingStyle(TableViewColumnAutoresizingStyle style) { autoresizing_ = style; }
  const std::optional<TableViewColumnAutoresizingStyle>& columnAutoresizingStyleIfSet() const {
    return autoresizing_;
  }

  // Not owned, as in AppKit.
  void setDataSource(std::weak_ptr<TableViewDataSource> source) { dataSource_ = std::move(source); }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

  // Asks the data source for the number of rows and the delegate for the
  // cells of every visible row, column by column. The selection is kept as it
  // is, also past the last row.
  void reloadData();
  // reloadDataForRowIndexes:columnIndexes: asks again for just these cells,
  // of the rows among them that are in view; the number of rows stays.
  void reloadDataForRowIndexesColumnIndexes(const std::vector<long>& rows, const std::vector<long>& columns);
  // As of the last reloadData.
  long numberOfRows() const { return rows_; }
  // viewAtColumn:row:makeIfNecessary: NO: the cell the delegate gave for that
  // row and column; nullptr when out of range, not in view or none was given.
  std::shared_ptr<View> viewAtColumnRow(long column, long row) const;
  // scrollRowToVisible: moves the rows in view so that `row` is among them,
  // asking for the cells of rows that come into view.
  void scrollRowToVisible(long row);
  // The first row in view, and how many rows the view holds: as many as the
  // visible height shows.
  long firstVisibleRow() const { return first_; }
  long visibleRowCapacity() const;
  // The height of the scroll view's visible area, in points (no layout is
  // solved here: a settings window's table area by default).
  void setVisibleHeight(double points) { visibleHeight_ = points; }

  // -1 when no row is selected.
  long selectedRow() const { return selectedRow_; }
  // The user clicks row `row` (-1 or out of range: the empty area, which
  // deselects). When the selection changed, the delegate hears
  // tableViewSelectionDidChange.
  void selectRow(long row);
  // Sent to the table's target when the user double-clicks a row (NSTableView
  // doubleAction); empty for none.
  const std::string& doubleAction() const { return doubleAction_; }
  void setDoubleAction(std::string action) { doubleAction_ = std::move(action); }
  // The user double-clicks row `row`: the first click selects it, then the
  // double action goes to the target. A double-click on the empty area only
  // deselects. True when the target handled the action.
  bool doubleClickRow(long row);

 private:
  static constexpr double kDefaultRowHeight = 17;

  std::vector<std::shared_ptr<TableColumn>> columns_;
  std::optional<TableViewStyle> style_;
  std::optional<double> rowHeight_;
  std::optional<TableViewColumnAutoresizingStyle> autoresizing_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  // Makes the cells of the rows in view, [first_, first_ + capacity) within
  // the rows, keeping those already made when `keep` is set.
  void fillVisibleRows(bool keep);
  std::vector<std::shared_ptr<View>> makeCells(long row);

  long rows_ = 0;
  long first_ = 0;
  double visibleHeight_ = 300;
  std::vector<std::vector<std::shared_ptr<View>>> cells_;  // [row - first_][column]
  long selectedRow_ = -1;
  std::string doubleAction_;
};
using TableViewPtr = std::shared_ptr<TableView>;

// NSTableCellView: a cell with the text field it shows (also a subview).
class TableCellView : public View {
 public:
  std::string className() const override { return "NSTableCellView"; }
  const std::shared_ptr<TextField>& textField() const { return textField_; }
  void setTextField(std::shared_ptr<TextField> field) { textField_ = std::move(field); }

 private:
  std::shared_ptr<TextField> textField_;
};
using TableCellViewPtr = std::shared_ptr<TableCellView>;

}  // namespace platform
