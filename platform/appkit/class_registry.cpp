// SPDX-License-Identifier: GPL-3.0-or-later
// The class registry, and the shared application as an object that interface files can reach.
#include "appkit/class_registry.h"

#include <set>

#include "appkit/application.h"
#include "appkit/array_controller.h"

namespace {

ClassDescription rootClass() {
  ClassDescription description;
  description.name = "NSObject";
  return description;
}

ClassDescription applicationClass() {
  ClassDescription description;
  description.name = "NSApplication";
  description.superclassName = "NSObject";
  // The one application exists already; files reach it, they never make another.
  description.outlets.push_back(
      {"delegate", "NSApplicationDelegate", [](ObjectInstance&, const OutletValue& value) {
         if (value.object) NSApp().setDelegate(value.object->applicationDelegate);
       }});
  description.actions.push_back(
      {"terminate:", [](ObjectInstance&, QObject* sender) { NSApp().terminate(sender); }});
  return description;
}

}  // namespace

ClassRegistry& ClassRegistry::shared() {
  static ClassRegistry registry;
  return registry;
}

ClassRegistry::ClassRegistry() {
  registerClass(rootClass());
  registerClass(applicationClass());
  registerClass(
      ClassBuilder<NSArrayController>("NSArrayController").superclass("NSObject").build());
}

bool ClassRegistry::registerClass(ClassDescription description) {
  if (description.name.empty()) return false;
  std::string name = description.name;
  classes_[name] = std::move(description);
  return true;
}

const ClassDescription* ClassRegistry::classNamed(std::string_view name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : &it->second;
}

std::vector<std::string> ClassRegistry::classNames() const {
  std::vector<std::string> names;
  for (const auto& [name, description] : classes_) names.push_back(name);
  return names;
}

bool ClassRegistry::isKindOfClass(std::string_view className, std::string_view ancestor) const {
  // The visited set stops a superclass cycle that a careless registration could make.
  std::set<std::string, std::less<>> seen;
  const ClassDescription* current = classNamed(className);
  while (current && seen.insert(current->name).second) {
    if (current->name == ancestor) return true;
    current = current->superclassName.empty() ? nullptr : classNamed(current->superclassName);
  }
  return false;
}

std::vector<const OutletDescription*> ClassRegistry::outletsOfClass(
    std::string_view className) const {
  std::vector<const OutletDescription*> out;
  std::set<std::string, std::less<>> names;
  std::set<std::string, std::less<>> seen;
  const ClassDescription* current = classNamed(className);
  while (current && seen.insert(current->name).second) {
    for (const auto& outlet : current->outlets) {
      if (names.insert(outlet.name).second) out.push_back(&outlet);
    }
    current = current->superclassName.empty() ? nullptr : classNamed(current->superclassName);
  }
  return out;
}

const ActionDescription* ClassRegistry::actionOfClass(std::string_view className,
                                                      std::string_view selector) const {
  std::set<std::string, std::less<>> seen;
  const ClassDescription* current = classNamed(className);
  while (current && seen.insert(current->name).second) {
    for (const auto& action : current->actions) {
      if (action.selector == selector) return &action;
    }
    current = current->superclassName.empty() ? nullptr : classNamed(current->superclassName);
  }
  return nullptr;
}

ObjectRef ClassRegistry::instantiate(std::string_view className, std::string* error) const {
  const ClassDescription* description = classNamed(className);
  if (!description) {
    if (error) *error = "unknown class " + std::string(className);
    return nullptr;
  }
  if (!description->create) {
    if (error) *error = "class " + std::string(className) + " cannot be instantiated";
    return nullptr;
  }
  ObjectRef object = description->create();
  if (!object) {
    if (error) *error = "class " + std::string(className) + " made no object";
    return nullptr;
  }
  if (object->className.empty()) object->className = description->name;
  return object;
}

ObjectRef applicationObject() {
  auto instance = std::make_shared<ObjectInstance>();
  instance->className = "NSApplication";
  // The application outlives every interface file; the handle must not delete it.
  instance->object = std::shared_ptr<void>(&NSApp(), [](void*) {});
  return instance;
}
