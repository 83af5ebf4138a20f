// SPDX-License-Identifier: GPL-3.0-or-later
// Tables whose rows and cells come from a data source, on QTableView. Like the platform's table,
// the view asks the data source for its row count only when it is loaded or reloaded, and for a
// cell's value each time it shows the cell; nothing is cached in between.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cftypes.h"

class QTableView;

// A column: its identifier, which data sources look at, and its title in the header.
class NSTableColumn {
 public:
  NSTableColumn(std::u16string_view identifier, std::u16string_view title)
      : identifier_(identifier), title_(title) {}
  const std::u16string& identifier() const noexcept { return identifier_; }
  const std::u16string& title() const noexcept { return title_; }

 private:
  std::u16string identifier_;
  std::u16string title_;
};

class NSTableViewDataSource {
 public:
  virtual ~NSTableViewDataSource() = default;
  virtual std::int64_t numberOfRowsInTableView(QTableView* tableView) = 0;
  // A string is shown as the cell's text, an image as its icon; absent leaves the cell empty.
  virtual CFTypeRef tableViewObjectValueForTableColumnRow(QTableView* tableView,
                                                          const NSTableColumn& column,
                                                          std::int64_t row) = 0;
};

// The table operations that the platform's table view offers, for a QTableView.
struct NSTableView {
  // Gives the table its columns and its data source (held for the table's life), and loads it.
  static void setDataSource(QTableView* table, std::shared_ptr<NSTableViewDataSource> dataSource,
                            std::vector<NSTableColumn> columns);
  static std::shared_ptr<NSTableViewDataSource> dataSource(QTableView* table);
  // Asks the data source for the row count again and redraws every cell. The selected row stays
  // selected while it is still within the table.
  static void reloadData(QTableView* table);
  // The row count the table received last.
  static std::int64_t numberOfRows(QTableView* table);
  // The selected row (the current one when several are), or -1 when none is.
  static std::int64_t selectedRow(QTableView* table);
  static void selectRow(QTableView* table, std::int64_t row);
  // The table's columns in order; empty for a table without a data source.
  static std::vector<NSTableColumn> tableColumns(QTableView* table);
};

// The integer value of a text, as the platform's string class gives it: leading blanks skipped,
// an optional sign, then the leading decimal digits; 0 when the text does not begin with a
// number, and the nearest 32-bit limit when the number does not fit.
std::int32_t NSStringIntValue(std::u16string_view text);
