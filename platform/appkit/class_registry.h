// SPDX-License-Identifier: GPL-3.0-or-later
// The classes that interface files name: each registered by name with a factory, the outlets the
// interface loader connects and the actions that controls send. An entry is plain data with
// functions, so a class need not be a C++ type: the script bridge registers classes defined by
// scripts through the same entries.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class NSApplicationDelegate;
class NSTableViewDataSource;

// One object made from a registered class.
struct ObjectInstance {
  std::string className;
  // The object itself: a C++ object, or whatever handle a script bridge keeps on a script object.
  std::shared_ptr<void> object;
  // The platform protocols the object adopts; null where it does not.
  std::shared_ptr<NSApplicationDelegate> applicationDelegate;
  std::shared_ptr<NSTableViewDataSource> tableViewDataSource;
};
using ObjectRef = std::shared_ptr<ObjectInstance>;

// What an outlet is connected to: a widget (or other Qt object) of the interface file, or one of
// the file's objects.
struct OutletValue {
  QObject* qobject = nullptr;
  ObjectRef object;
};

struct OutletDescription {
  std::string name;
  // What the connected object must be: a Qt class it inherits ("QWidget", "QTableView"), a
  // registered class or a subclass of it, a protocol ("NSApplicationDelegate",
  // "NSTableViewDataSource"), or "NSObject" for any object of the file.
  std::string expectedClass;
  std::function<void(ObjectInstance& self, const OutletValue& value)> set;
};

struct ActionDescription {
  std::string selector;  // "addAppToBlacklist:"
  // Receives the control that sent the action.
  std::function<void(ObjectInstance& self, QObject* sender)> perform;
};

struct ClassDescription {
  std::string name;
  std::string superclassName;  // empty for a root class
  // Makes a new instance; empty for a class that interface files cannot instantiate.
  std::function<ObjectRef()> create;
  std::vector<OutletDescription> outlets;
  std::vector<ActionDescription> actions;
};

class ClassRegistry {
 public:
  // The registry of the running program. Every registry holds the platform's own classes:
  // NSObject, the root, NSApplication and NSArrayController.
  static ClassRegistry& shared();
  // A registry of the platform's own classes alone (tests build their own).
  ClassRegistry();

  // Adds a class or replaces the one of that name; false (and nothing registered) when the
  // description has no name.
  bool registerClass(ClassDescription description);
  const ClassDescription* classNamed(std::string_view name) const;
  std::vector<std::string> classNames() const;

  // Whether the class is the ancestor or descends from it.
  bool isKindOfClass(std::string_view className, std::string_view ancestor) const;
  // The outlets and actions of a class, its own first, then those it inherits. A subclass's entry
  // hides an inherited one of the same name.
  std::vector<const OutletDescription*> outletsOfClass(std::string_view className) const;
  const ActionDescription* actionOfClass(std::string_view className,
                                         std::string_view selector) const;

  // A new instance of the class; absent, with a reason, when the class is unknown or cannot be
  // instantiated.
  ObjectRef instantiate(std::string_view className, std::string* error = nullptr) const;

 private:
  std::map<std::string, ClassDescription, std::less<>> classes_;
};

// The shared application as an object of the class "NSApplication": outlet "delegate" (any object
// adopting the delegate protocol), action "terminate:".
ObjectRef applicationObject();

// Builds the entry of a C++ class: a default-constructed instance held by shared_ptr, the
// protocols it adopts detected from its bases, outlets typed by their setters.
template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(std::string name) { description_.name = std::move(name); }

  ClassBuilder& superclass(std::string name) {
    description_.superclassName = std::move(name);
    return *this;
  }

  // An outlet to a Qt object of the file; its expected class is the setter's argument type.
  template <class W>
  ClassBuilder& outlet(std::string name, void (T::*setter)(W*)) {
    static_assert(std::is_base_of_v<QObject, W>, "an outlet setter takes a Qt object");
    description_.outlets.push_back({std::move(name), W::staticMetaObject.className(),
                                    [setter](ObjectInstance& self, const OutletValue& value) {
                                      (objectOf(self).*setter)(qobject_cast<W*>(value.qobject));
                                    }});
    return *this;
  }

  ClassBuilder& action(std::string selector, void (T::*method)(QObject*)) {
    description_.actions.push_back(
        {std::move(selector),
         [method](ObjectInstance& self, QObject* sender) { (objectOf(self).*method)(sender); }});
    return *this;
  }

  // The entry; instances are made by value-initialising T.
  ClassDescription build() const {
    ClassDescription description = description_;
    std::string className = description.name;
    description.create = [className]() -> ObjectRef {
      auto object = std::make_shared<T>();
      auto instance = std::make_shared<ObjectInstance>();
      instance->className = className;
      instance->object = object;
      if constexpr (std::is_base_of_v<NSApplicationDelegate, T>) {
        instance->applicationDelegate = object;
      }
      if constexpr (std::is_base_of_v<NSTableViewDataSource, T>) {
        instance->tableViewDataSource = object;
      }
      return instance;
    };
    return description;
  }

  // The C++ object behind an instance built by this builder.
  static T& objectOf(ObjectInstance& instance) { return *static_cast<T*>(instance.object.get()); }

 private:
  ClassDescription description_;
};
