// SPDX-License-Identifier: GPL-3.0-or-later
// The array controller: stands between an array held by some object (its content, bound to
// that object's property) and a table. It keeps the display order, given by sort descriptors,
// and the selection, and adds and removes objects so that both the content and the table follow.
//
// The content is reached through a binding of functions, so the objects may be of any kind; a
// sort descriptor's key is read from an object through the binding's key accessor. The table
// that uses the controller as its data source shows the arranged objects, one column per key.
#pragma once

#include <QPointer>
#include <QTableView>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "appkit/table_view.h"
#include "foundation/cftypes.h"

inline constexpr std::size_t NSNotFound = std::numeric_limits<std::size_t>::max();

// One key of a display order. Strings compare code unit by code unit (case-sensitive, not
// locale-aware), numbers by value; an absent value comes before any present one.
class NSSortDescriptor {
 public:
  static NSSortDescriptor sortDescriptorWithKey(std::u16string key, bool ascending) {
    return NSSortDescriptor(std::move(key), ascending);
  }
  const std::u16string& key() const noexcept { return key_; }
  bool ascending() const noexcept { return ascending_; }
  // Negative, zero or positive as a comes before, with or after b in this order.
  int compareObject(const CFTypeRef& a, const CFTypeRef& b) const;

 private:
  NSSortDescriptor(std::u16string key, bool ascending)
      : key_(std::move(key)), ascending_(ascending) {}
  std::u16string key_;
  bool ascending_;
};

class NSArrayController : public NSTableViewDataSource {
 public:
  using Object = std::shared_ptr<void>;

  // How the controller reaches its content: the bound property's array, read anew each time, and
  // a key's value on one object (for the sort keys and the table's columns).
  struct ContentBinding {
    std::function<std::size_t()> count;
    std::function<Object(std::size_t index)> objectAt;
    std::function<void(Object object)> append;
    std::function<void(std::size_t index)> removeAt;
    std::function<CFTypeRef(const Object& object, const std::u16string& key)> valueForKey;
  };

  // Binds the content to a property that holds a shared vector of shared T: the getter is asked
  // for the vector every time, so a property set anew is followed.
  template <class T>
  void bindContent(std::function<std::shared_ptr<std::vector<std::shared_ptr<T>>>()> property,
                   std::function<CFTypeRef(const T& object, const std::u16string& key)> keyValue);
  void bindContent(ContentBinding binding);
  // The display order, read anew every time the arranged objects are computed.
  void bindSortDescriptors(std::function<std::vector<NSSortDescriptor>()> sortDescriptors);

  // The content in display order; the content's own order where no sort is bound. Equal keys keep
  // the content's order.
  std::vector<Object> arrangedObjects() const;

  // Appends to the content, and shows the table anew.
  void addObject(Object object);
  // Removes the object shown at a display position from the content and the table; a position
  // outside the arranged objects changes nothing.
  void removeObjectAtArrangedObjectIndex(std::size_t index);

  // The selected objects in display order, and the display position of the first of them
  // (NSNotFound when nothing is selected). The table's selection when a table shows the
  // controller, else the controller's own.
  std::vector<Object> selectedObjects() const;
  std::size_t selectionIndex() const;
  std::vector<std::size_t> selectionIndexes() const;
  // Replaces the selection; positions outside the arranged objects are dropped.
  void setSelectionIndexes(std::vector<std::size_t> indexes);

  // The table that shows the controller (the last one that asked it for its rows).
  QTableView* tableView() const { return table_.data(); }

  // As a table's data source: one row per arranged object, a column's identifier naming the key.
  std::int64_t numberOfRowsInTableView(QTableView* tableView) override;
  CFTypeRef tableViewObjectValueForTableColumnRow(QTableView* tableView,
                                                  const NSTableColumn& column,
                                                  std::int64_t row) override;

 private:
  std::vector<std::size_t> arrangedContentIndexes() const;
  void reloadTable();

  ContentBinding content_;
  std::function<std::vector<NSSortDescriptor>()> sortDescriptors_;
  std::vector<std::size_t> ownSelection_;
  QPointer<QTableView> table_;
};

template <class T>
void NSArrayController::bindContent(
    std::function<std::shared_ptr<std::vector<std::shared_ptr<T>>>()> property,
    std::function<CFTypeRef(const T& object, const std::u16string& key)> keyValue) {
  ContentBinding binding;
  binding.count = [property] {
    auto array = property();
    return array ? array->size() : std::size_t{0};
  };
  binding.objectAt = [property](std::size_t index) -> Object {
    auto array = property();
    if (!array || index >= array->size()) return nullptr;
    return (*array)[index];
  };
  binding.append = [property](Object object) {
    if (auto array = property()) array->push_back(std::static_pointer_cast<T>(object));
  };
  binding.removeAt = [property](std::size_t index) {
    auto array = property();
    if (array && index < array->size()) array->erase(array->begin() + static_cast<long>(index));
  };
  binding.valueForKey = [keyValue](const Object& object, const std::u16string& key) -> CFTypeRef {
    if (!object || !keyValue) return nullptr;
    return keyValue(*static_cast<const T*>(object.get()), key);
  };
  bindContent(std::move(binding));
}
