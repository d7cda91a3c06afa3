/*
 * Keeps cells for a sliding window of rows: cells_[0] belongs to row first_, so lookups subtract
 * first_ from the row. reloadData takes the row count from the data source, clamps the window and
 * has the delegate build its cells; scrolling moves the window and reuses the overlapping ones.
 * The selection is held apart from the cells, and a double-click goes through it before sending
 * its action.
 */
#include "platform/appkit/table_view.h"

#include <algorithm>
#include <cmath>

namespace platform {

const char* tableViewStyleName(TableViewStyle style) {
  switch (style) {
    case TableViewStyle::Automatic: return "automatic";
    case TableViewStyle::FullWidth: return "fullWidth";
    case TableViewStyle::Inset: return "inset";
    case TableViewStyle::SourceList: return "sourceList";
    case TableViewStyle::Plain: return "plain";
  }
  return "?";
}

const char* columnAutoresizingStyleName(TableViewColumnAutoresizingStyle style) {
  switch (style) {
    case TableViewColumnAutoresizingStyle::None: return "none";
    case TableViewColumnAutoresizingStyle::Uniform: return "uniform";
    case TableViewColumnAutoresizingStyle::Sequential: return "sequential";
    case TableViewColumnAutoresizingStyle::ReverseSequential: return "reverseSequential";
    case TableViewColumnAutoresizingStyle::LastColumnOnly: return "lastColumnOnly";
    case TableViewColumnAutoresizingStyle::FirstColumnOnly: return "firstColumnOnly";
  }
  return "?";
}

long TableView::columnWithIdentifier(const std::string& identifier) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i]->identifier() == identifier) return static_cast<long>(i);
  return -1;
}

long TableView::visibleRowCapacity() const {
  // A zero or negative row height falls back to the default, which keeps the division below
  // finite. With the defaults, 300 / 17 is about 17.6, so 18 rows count as in view.
  const double height = rowHeight() > 0 ? rowHeight() : kDefaultRowHeight;
  // A partly shown row at the bottom still has its cells.
  return std::max(1L, static_cast<long>(std::ceil(visibleHeight_ / height)));
}

std::vector<std::shared_ptr<View>> TableView::makeCells(long row) {
  std::vector<std::shared_ptr<View>> cells;
  auto cellMaker = delegate();
  if (!cellMaker) return cells;
  // The delegate may replace the data as it goes; hold the columns still.
  auto columns = columns_;
  for (const auto& column : columns) cells.push_back(cellMaker->tableViewViewForTableColumnRow(*this, column.get(), row));
  return cells;
}

void TableView::fillVisibleRows(bool keep) {
  if (!keep) cells_.clear();
  const long end = std::min(rows_, first_ + visibleRowCapacity());
  const long wanted = std::max(0L, end - first_);
  if (static_cast<long>(cells_.size()) > wanted) cells_.resize(static_cast<std::size_t>(wanted));
  for (long row = first_ + static_cast<long>(cells_.size()); row < end; ++row) cells_.push_back(makeCells(row));
}

void TableView::reloadData() {
  auto source = dataSource();
  // A data source that is gone counts as no rows. With 100 rows, a capacity of 18 and first_ at
  // 90, the window moves back to row 82; with 5 rows it starts at 0.
  rows_ = source ? std::max(0L, source->numberOfRowsInTableView(*this)) : 0;
  // As when the document gets shorter: the view shows its last rows.
  first_ = std::max(0L, std::min(first_, rows_ - visibleRowCapacity()));
  fillVisibleRows(false);
}

void TableView::reloadDataForRowIndexesColumnIndexes(const std::vector<long>& rows, const std::vector<long>& columns) {
  auto cellMaker = delegate();
  if (!cellMaker) return;
  for (long row : rows) {
    // Rows out of view have no cells here to replace.
    if (row < first_ || row >= first_ + static_cast<long>(cells_.size())) continue;
    auto& cells = cells_[static_cast<std::size_t>(row - first_)];
    for (long column : columns) {
      // A row can have fewer cells than there are columns when a column was added after its cells
      // were made.
      if (column < 0 || column >= static_cast<long>(columns_.size()) || column >= static_cast<long>(cells.size()))
        continue;
      auto held = columns_[static_cast<std::size_t>(column)];
      cells[static_cast<std::size_t>(column)] = cellMaker->tableViewViewForTableColumnRow(*this, held.get(), row);
    }
  }
}

void TableView::scrollRowToVisible(long row) {
  if (row < 0 || row >= rows_) return;
  const long capacity = visibleRowCapacity();
  long first = first_;
  // Moves the window as little as possible. With a capacity of 18 and first at 0, row 20 gives 20
  // - 18 + 1 = 3, so rows 3 to 20 are in view.
  if (row < first) first = row;
  else if (row >= first + capacity) first = row - capacity + 1;
  if (first == first_) return;
  // Cells of rows still in view stay; the others are made.
  std::vector<std::vector<std::shared_ptr<View>>> kept;
  const long end = std::min(rows_, first + capacity);
  for (long r = first; r < end; ++r) {
    const long old = r - first_;
    // The old index depends on the old first_, so first_ and cells_ change only after the loop.
    kept.push_back(old >= 0 && old < static_cast<long>(cells_.size()) ? std::move(cells_[static_cast<std::size_t>(old)])
                                                                      : makeCells(r));
  }
  first_ = first;
  cells_ = std::move(kept);
}

std::shared_ptr<View> TableView::viewAtColumnRow(long column, long row) const {
  if (row < first_ || row >= first_ + static_cast<long>(cells_.size())) return nullptr;
  const auto& cells = cells_[static_cast<std::size_t>(row - first_)];
  if (column < 0 || column >= static_cast<long>(cells.size())) return nullptr;
  return cells[static_cast<std::size_t>(column)];
}

void TableView::selectRow(long row) {
  long before = selectedRow_;
  // Out-of-range rows become -1 before the comparison, so clicking the empty area with nothing
  // selected does not notify the delegate.
  selectedRow_ = row >= 0 && row < numberOfRows() ? row : -1;
  if (selectedRow_ == before) return;
  if (auto d = delegate()) d->tableViewSelectionDidChange();
}

bool TableView::doubleClickRow(long row) {
  // Selecting first lets the delegate hear of a changed selection before the target gets the
  // action.
  selectRow(row);
  if (selectedRow_ < 0 || doubleAction_.empty() || !isEnabled()) return false;
  return platform::sendAction(doubleAction_, targetAction().target, shared_from_this());
}

}  // namespace platform
