// SPDX-License-Identifier: GPL-3.0-or-later
// Data-source tables: when the data source is asked, what the cells show, the selected row, and
// the integer value of column identifiers.
#include <gtest/gtest.h>

#include <QIcon>
#include <QPixmap>
#include <QTableView>
#include <climits>

#include "appkit/image.h"
#include "appkit/table_view.h"

namespace {

// Checks the table functions through a small in-memory data source. The tests change its items
// behind the table's back and compare what the model reports before and after a reload; the source
// counts how often it is asked for its number of rows, which shows whether the table kept the
// earlier count. Cell values are read straight from the model, so no table has to be shown. A
// separate case table covers the conversion of identifiers to integers.
struct ListSource : NSTableViewDataSource {
  std::vector<std::u16string> items;
  int rowQuestions = 0;

  std::int64_t numberOfRowsInTableView(QTableView*) override {
    ++rowQuestions;
    return static_cast<std::int64_t>(items.size());
  }
  CFTypeRef tableViewObjectValueForTableColumnRow(QTableView*, const NSTableColumn& column,
                                                  std::int64_t row) override {
    // Rows outside the current items give null, because the table may still ask for rows it
    // counted before the items shrank.
    if (row < 0 || row >= static_cast<std::int64_t>(items.size())) return nullptr;
    if (column.identifier() == u"icon") {
      QPixmap pixels(8, 8);
      pixels.fill(Qt::blue);
      return std::make_shared<const NSImage>(QIcon(pixels), u"blue");
    }
    return cf::string(items[static_cast<std::size_t>(row)]);
  }
};

QVariant cell(QTableView& table, int row, int column, int role = Qt::DisplayRole) {
  return table.model()->index(row, column).data(role);
}

TEST(TableView, RowsAreCountedAtLoadAndReloadWhileCellsAreAskedEachTime) {
  QTableView table;
  auto source = std::make_shared<ListSource>();
  source->items = {u"a", u"b"};
  NSTableView::setDataSource(&table, source, {{u"icon", u""}, {u"name", u"Name"}});
  EXPECT_EQ(NSTableView::numberOfRows(&table), 2);
  // Taken after the load, so that the comparison below shows that reading the row count puts no
  // new question to the source.
  int asked = source->rowQuestions;

  source->items = {u"x", u"y", u"z"};
  EXPECT_EQ(table.model()->rowCount(), 2);
  EXPECT_EQ(source->rowQuestions, asked);
  // The row count is still the old 2, yet the text is already the new one: cell values are fetched
  // from the source at the time of reading.
  EXPECT_EQ(cell(table, 0, 1).toString(), QStringLiteral("x"));

  NSTableView::reloadData(&table);
  EXPECT_EQ(table.model()->rowCount(), 3);
  EXPECT_EQ(cell(table, 2, 1).toString(), QStringLiteral("z"));
  EXPECT_EQ(table.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));

  // An image is the cell's icon and gives it no text; a string gives text and no icon.
  EXPECT_FALSE(cell(table, 0, 0, Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_FALSE(cell(table, 0, 0).isValid());
  EXPECT_FALSE(cell(table, 0, 1, Qt::DecorationRole).isValid());

  // A row the source no longer has shows nothing rather than failing.
  source->items = {u"only"};
  // No reload happened, so the model still has three rows and row 2 is a valid index; the source
  // now holds one item and answers null.
  EXPECT_FALSE(cell(table, 2, 1).isValid());
}

TEST(TableView, TheSelectedRowSurvivesAReloadOnlyWhileItIsInTheTable) {
  QTableView table;
  auto source = std::make_shared<ListSource>();
  source->items = {u"a", u"b", u"c"};
  NSTableView::setDataSource(&table, source, {{u"name", u""}});
  EXPECT_EQ(NSTableView::selectedRow(&table), -1);
  NSTableView::selectRow(&table, 2);
  EXPECT_EQ(NSTableView::selectedRow(&table), 2);
  NSTableView::reloadData(&table);
  EXPECT_EQ(NSTableView::selectedRow(&table), 2);
  // Row 2 was the last of three; with two items the last row is 1, so the selection has no row to
  // return to and becomes -1.
  source->items = {u"a", u"b"};
  NSTableView::reloadData(&table);
  EXPECT_EQ(NSTableView::selectedRow(&table), -1);
  // Tables without a data source have nothing to say.
  QTableView plain;
  EXPECT_EQ(NSTableView::selectedRow(&plain), -1);
  EXPECT_EQ(NSTableView::numberOfRows(&plain), 0);
  NSTableView::reloadData(&plain);
}

TEST(TableView, IntValueOfIdentifiers) {
  // Leading white space and one sign are accepted, then digits are read up to the first other
  // character: "1.9" stops at the point and gives 1, while "- 5" gives 0 because a space follows
  // the sign. Values beyond 32 bits stop at INT_MAX or INT_MIN instead of wrapping.
  const std::vector<std::pair<std::u16string, std::int32_t>> cases = {
      {u"0", 0},
      {u"1", 1},
      {u"  42abc", 42},
      {u"\t\n7", 7},
      {u"-3", -3},
      {u"+5", 5},
      {u"007", 7},
      {u"abc", 0},
      {u"", 0},
      {u"- 5", 0},
      {u"icon", 0},
      {u"1.9", 1},
      {u"2147483647", INT_MAX},
      {u"99999999999999999999", INT_MAX},
      {u"-2147483648", INT_MIN},
      {u"-99999999999999999999", INT_MIN},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(NSStringIntValue(text), value) << std::string(text.begin(), text.end());
  }
}

}  // namespace
