// SPDX-License-Identifier: GPL-3.0-or-later
// The data-source table on a Qt item model that asks the data source for every cell it shows.
#include "appkit/table_view.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QItemSelectionModel>
#include <QTableView>
#include <climits>

#include "appkit/image.h"
#include "appkit/qt_text.h"

namespace {

// Adapts a data source to Qt's item model: the row count is asked for when the model is built or
// reloaded and then kept, while cell values are fetched on each data() call. The NSTableView
// functions hold no state and find the model through the table. Those that need the data source
// treat a table with another kind of model as having none, whereas selectedRow() and selectRow()
// work with whatever model is set.
class DataSourceModel final : public QAbstractTableModel {
 public:
  DataSourceModel(QTableView* table, std::shared_ptr<NSTableViewDataSource> dataSource,
                  std::vector<NSTableColumn> columns)
      : QAbstractTableModel(table),
        table_(table),
        dataSource_(std::move(dataSource)),
        columns_(std::move(columns)) {
    // Runs before setModel(), so the data source is asked while the table still has its former
    // model, or none.
    rows_ = askRowCount();
  }

  int rowCount(const QModelIndex& parent) const override {
    // A flat table: cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_);
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    // Only the two roles that show a value go to the data source; the view asks for many more.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::DecorationRole)) return {};
    const NSTableColumn& column = columns_[static_cast<std::size_t>(index.column())];
    // A cell is asked for once per role, so showing it can call the data source twice.
    CFTypeRef value =
        dataSource_->tableViewObjectValueForTableColumnRow(table_, column, index.row());
    if (role == Qt::DecorationRole) {
      if (auto image = cf::as<NSImage>(value)) return image->icon();
      return {};
    }
    // An image shows as its icon alone, without a textual description beside it.
    if (!value || cf::as<NSImage>(value)) return {};
    return qtText(cf::describe(value));
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(columns_.size())) {
      // The base class supplies the row numbers of the vertical header.
      return QAbstractTableModel::headerData(section, orientation, role);
    }
    return qtText(columns_[static_cast<std::size_t>(section)].title());
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  void reload() {
    beginResetModel();
    // The count may change only between the begin and end calls, which make the views drop what
    // they know of the old rows, the selection included.
    rows_ = askRowCount();
    endResetModel();
  }

  std::int64_t rows() const noexcept { return rows_; }
  const std::vector<NSTableColumn>& columns() const noexcept { return columns_; }
  const std::shared_ptr<NSTableViewDataSource>& dataSource() const noexcept { return dataSource_; }

 private:
  std::int64_t askRowCount() const {
    std::int64_t rows = dataSource_->numberOfRowsInTableView(table_);
    // A Qt view counts rows in an int.
    if (rows < 0) return 0;
    // Capped so that the cast to int in rowCount() keeps the value.
    return rows > INT_MAX ? INT_MAX : rows;
  }

  QTableView* table_;
  std::shared_ptr<NSTableViewDataSource> dataSource_;
  std::vector<NSTableColumn> columns_;
  std::int64_t rows_ = 0;
};

DataSourceModel* modelOf(QTableView* table) {
  return table ? dynamic_cast<DataSourceModel*>(table->model()) : nullptr;
}

}  // namespace

void NSTableView::setDataSource(QTableView* table,
                                std::shared_ptr<NSTableViewDataSource> dataSource,
                                std::vector<NSTableColumn> columns) {
  if (!table || !dataSource) return;
  // Read before setModel(), which replaces the old model without deleting it.
  QAbstractItemModel* previous = table->model();
  table->setModel(new DataSourceModel(table, std::move(dataSource), std::move(columns)));
  // Only a model that is a child of this table is deleted; one owned elsewhere may still be in
  // use.
  if (previous && previous->parent() == table) delete previous;
}

std::shared_ptr<NSTableViewDataSource> NSTableView::dataSource(QTableView* table) {
  auto* model = modelOf(table);
  return model ? model->dataSource() : nullptr;
}

void NSTableView::reloadData(QTableView* table) {
  auto* model = modelOf(table);
  if (!model) return;
  // Remembered by row number, because the reset clears the selection. If row 4 was selected and
  // only 4 rows come back, nothing is selected afterwards.
  std::int64_t selected = selectedRow(table);
  model->reload();
  if (selected >= 0 && selected < model->rows()) selectRow(table, selected);
}

std::int64_t NSTableView::numberOfRows(QTableView* table) {
  auto* model = modelOf(table);
  return model ? model->rows() : 0;
}

std::int64_t NSTableView::selectedRow(QTableView* table) {
  if (!table || !table->selectionModel()) return -1;
  QItemSelectionModel* selection = table->selectionModel();
  const QModelIndexList selected = selection->selectedIndexes();
  if (selected.isEmpty()) return -1;
  QModelIndex current = selection->currentIndex();
  // The current cell can lie in a row that is not selected; then the first selected index decides.
  if (current.isValid()) {
    for (const QModelIndex& index : selected) {
      if (index.row() == current.row()) return current.row();
    }
  }
  return selected.front().row();
}

void NSTableView::selectRow(QTableView* table, std::int64_t row) {
  if (!table || !table->model() || !table->selectionModel()) return;
  // A row outside the table clears the selection. The test also makes the cast to int below
  // lossless.
  if (row < 0 || row >= table->model()->rowCount()) {
    table->clearSelection();
    return;
  }
  QModelIndex index = table->model()->index(static_cast<int>(row), 0);
  // Makes the row current as well as selected, so selectedRow() reports it.
  table->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<NSTableColumn> NSTableView::tableColumns(QTableView* table) {
  auto* model = modelOf(table);
  return model ? model->columns() : std::vector<NSTableColumn>{};
}

std::int32_t NSStringIntValue(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' ||
                             text[i] == u'\r' || text[i] == u'\f' || text[i] == u'\v')) {
    ++i;
  }
  bool negative = false;
  // One sign at most: "-12abc" gives -12, while "+-5" gives 0 because no digit follows the first
  // sign.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // The value is at most 2147483648 before each step, so ten times that plus a digit fits in 64
    // bits. The limit is one above INT_MAX so that "-2147483648" is read in full; "99999999999"
    // stops at ten digits and becomes INT_MAX.
    value = value * 10 + (text[i] - u'0');
    // Past the limit the digits no longer matter; stop before the sum can overflow.
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}
