// SPDX-License-Identifier: GPL-3.0-or-later
// The array controller over a bound content, and its part as a table's data source.
#include "appkit/array_controller.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>
#include <numeric>

// Turns content that is reached only through functions into sorted rows for a table, and maps
// display positions back to content positions. The order is computed afresh for each request and
// no sorted copy is kept, so rows, removals and cell values all go through arrangedContentIndexes.
// The selection is read from the table once one has asked for its row count, and from
// ownSelection_ otherwise. Changes made through the controller end by reloading that table.
int NSSortDescriptor::compareObject(const CFTypeRef& a, const CFTypeRef& b) const {
  int order = 0;
  if (!a || !b) {
    // With a absent and b present this is 0 - 1 = -1; two absent values give 0 and count as equal.
    order = (a ? 1 : 0) - (b ? 1 : 0);
  } else if (auto sa = cf::as<CFString>(a), sb = cf::as<CFString>(b); sa && sb) {
    // std::u16string compares char16_t values: the plain code-unit order.
    int c = sa->value().compare(sb->value());
    order = (c > 0) - (c < 0);
  } else if (auto na = cf::as<CFNumber>(a), nb = cf::as<CFNumber>(b); na && nb) {
    // Two comparisons instead of a subtraction: 2.5 against 2.0 gives 1, where the difference 0.5
    // would become 0 as an int.
    order = (na->doubleValue() > nb->doubleValue()) - (na->doubleValue() < nb->doubleValue());
  } else {
    // Values of different or other types are ordered by their descriptions, so the text decides
    // and not the value.
    int c = cf::describe(a).compare(cf::describe(b));
    order = (c > 0) - (c < 0);
  }
  // Descending order flips the absent values too, which then come last.
  return ascending_ ? order : -order;
}

void NSArrayController::bindContent(ContentBinding binding) {
  content_ = std::move(binding);
  // The old positions mean nothing in the new content.
  ownSelection_.clear();
  reloadTable();
}

void NSArrayController::bindSortDescriptors(
    std::function<std::vector<NSSortDescriptor>()> sortDescriptors) {
  sortDescriptors_ = std::move(sortDescriptors);
  reloadTable();
}

// Element r of the result is the content position shown in row r. Content C, A, B sorted ascending
// gives {1, 2, 0}: row 0 shows content position 1.
std::vector<std::size_t> NSArrayController::arrangedContentIndexes() const {
  std::size_t count = content_.count ? content_.count() : 0;
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (!sortDescriptors_ || !content_.objectAt || !content_.valueForKey) return order;
  std::vector<NSSortDescriptor> descriptors = sortDescriptors_();
  if (descriptors.empty()) return order;
  // Each object is fetched once, so the sort compares a fixed set; only the key values are read
  // again during comparisons.
  std::vector<Object> objects(count);
  for (std::size_t i = 0; i < count; ++i) objects[i] = content_.objectAt(i);
  // The first descriptor that tells two objects apart decides. When none does, the stable sort
  // leaves them in content order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    for (const NSSortDescriptor& descriptor : descriptors) {
      int c = descriptor.compareObject(content_.valueForKey(objects[x], descriptor.key()),
                                       content_.valueForKey(objects[y], descriptor.key()));
      if (c != 0) return c < 0;
    }
    return false;
  });
  return order;
}

std::vector<NSArrayController::Object> NSArrayController::arrangedObjects() const {
  std::vector<Object> arranged;
  if (!content_.objectAt) return arranged;
  for (std::size_t index : arrangedContentIndexes()) arranged.push_back(content_.objectAt(index));
  return arranged;
}

void NSArrayController::addObject(Object object) {
  if (!content_.append) return;
  content_.append(std::move(object));
  reloadTable();
}

void NSArrayController::removeObjectAtArrangedObjectIndex(std::size_t index) {
  // The order and the selection must both be read before the removal, because both count positions
  // in the content as it was. With order {1, 2, 0}, removing row 0 removes content position 1.
  std::vector<std::size_t> order = arrangedContentIndexes();
  if (index >= order.size() || !content_.removeAt) return;
  std::vector<std::size_t> selection = selectionIndexes();
  content_.removeAt(order[index]);
  // The rows below the removed one move up; the removed one leaves the selection.
  std::vector<std::size_t> kept;
  // Selection {0, 2, 3} with row 2 removed becomes {0, 2}: row 0 stays, row 2 drops out and row 3
  // moves up.
  for (std::size_t selected : selection) {
    if (selected < index) kept.push_back(selected);
    if (selected > index) kept.push_back(selected - 1);
  }
  // The table hears of the shorter content first, since the selection is then built from its
  // model's rows.
  reloadTable();
  setSelectionIndexes(std::move(kept));
}

std::vector<std::size_t> NSArrayController::selectionIndexes() const {
  std::vector<std::size_t> indexes;
  std::size_t count = content_.count ? content_.count() : 0;
  if (QTableView* table = table_.data(); table && table->selectionModel()) {
    // selectedRows reports a row only when all its columns are selected, and in no promised order,
    // hence the sort below.
    for (const QModelIndex& row : table->selectionModel()->selectedRows()) {
      indexes.push_back(static_cast<std::size_t>(row.row()));
    }
  } else {
    indexes = ownSelection_;
  }
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  // The content may have shrunk behind the controller's back, so positions past its end are
  // dropped.
  std::erase_if(indexes, [count](std::size_t index) { return index >= count; });
  return indexes;
}

std::vector<NSArrayController::Object> NSArrayController::selectedObjects() const {
  std::vector<Object> arranged = arrangedObjects();
  std::vector<Object> selected;
  for (std::size_t index : selectionIndexes()) {
    if (index < arranged.size()) selected.push_back(arranged[index]);
  }
  return selected;
}

std::size_t NSArrayController::selectionIndex() const {
  std::vector<std::size_t> indexes = selectionIndexes();
  return indexes.empty() ? NSNotFound : indexes.front();
}

void NSArrayController::setSelectionIndexes(std::vector<std::size_t> indexes) {
  std::size_t count = content_.count ? content_.count() : 0;
  std::erase_if(indexes, [count](std::size_t index) { return index >= count; });
  // Kept even when a table shows the controller: if that table is destroyed, the QPointer turns
  // null and selectionIndexes falls back to this list.
  ownSelection_ = indexes;
  QTableView* table = table_.data();
  if (!table || !table->selectionModel() || !table->model()) return;
  QItemSelection selection;
  for (std::size_t index : indexes) {
    QModelIndex cell = table->model()->index(static_cast<int>(index), 0);
    selection.select(cell, cell);
  }
  // One cell per row is enough because the Rows flag widens it to the full row. An empty selection
  // clears the table's.
  table->selectionModel()->select(selection,
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::int64_t NSArrayController::numberOfRowsInTableView(QTableView* tableView) {
  // This request is how the controller learns which table to reload and to ask for the selection;
  // a null argument keeps the earlier one.
  if (tableView) table_ = tableView;
  return content_.count ? static_cast<std::int64_t>(content_.count()) : 0;
}

CFTypeRef NSArrayController::tableViewObjectValueForTableColumnRow(QTableView* /*tableView*/,
                                                                   const NSTableColumn& column,
                                                                   std::int64_t row) {
  std::vector<std::size_t> order = arrangedContentIndexes();
  if (row < 0 || static_cast<std::size_t>(row) >= order.size() || !content_.valueForKey) {
    return nullptr;
  }
  return content_.valueForKey(content_.objectAt(order[static_cast<std::size_t>(row)]),
                              column.identifier());
}

void NSArrayController::reloadTable() {
  if (QTableView* table = table_.data()) NSTableView::reloadData(table);
}
