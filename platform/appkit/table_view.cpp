#include "platform/appkit/table_view.h"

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

void TableView::reloadData() {
  cells_.clear();
  auto source = dataSource();
  long rows = source ? source->numberOfRowsInTableView(*this) : 0;
  auto cellMaker = delegate();
  for (long row = 0; row < rows; ++row) {
    std::vector<std::shared_ptr<View>> cells;
    if (cellMaker) {
      // The delegate may replace the data as it goes; hold the columns still.
      auto columns = columns_;
      for (const auto& column : columns)
        cells.push_back(cellMaker->tableViewViewForTableColumnRow(*this, column.get(), row));
    }
    cells_.push_back(std::move(cells));
  }
}

std::shared_ptr<View> TableView::viewAtColumnRow(long column, long row) const {
  if (row < 0 || row >= numberOfRows()) return nullptr;
  const auto& cells = cells_[static_cast<std::size_t>(row)];
  if (column < 0 || column >= static_cast<long>(cells.size())) return nullptr;
  return cells[static_cast<std::size_t>(column)];
}

void TableView::selectRow(long row) {
  long before = selectedRow_;
  selectedRow_ = row >= 0 && row < numberOfRows() ? row : -1;
  if (selectedRow_ == before) return;
  if (auto d = delegate()) d->tableViewSelectionDidChange();
}

}  // namespace platform
