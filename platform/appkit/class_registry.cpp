// The class registry, and the shared application as an object that interface files can reach.
#include "appkit/class_registry.h"

#include <set>

#include "appkit/application.h"
#include "appkit/array_controller.h"

namespace {

// Keeps class descriptions by name and answers questions about inheritance by following superclass
// names when asked. Because the links are names, a subclass may be registered before its
// superclass, and a chain simply ends at a name that is not registered. Interface loading can use
// the result to make objects, set outlets and find actions. The application is the special case:
// its entry has no factory, and NSApplicationObject wraps the existing one.
NSClassDescription rootClass() {
  NSClassDescription description;
  description.name = "NSObject";
  return description;
}

NSClassDescription applicationClass() {
  NSClassDescription description;
  description.name = "NSApplication";
  description.superclassName = "NSObject";
  // The one application exists already; files reach it, they never make another.
  description.outlets.push_back(
      {"delegate", "NSApplicationDelegate", [](NSObjectInstance&, const NSOutletValue& value) {
         // An empty outlet leaves the current delegate alone, but an object that does not adopt
         // the protocol passes a null delegate on.
         if (value.object) NSApp().setDelegate(value.object->applicationDelegate);
       }});
  description.actions.push_back(
      {"terminate:", [](NSObjectInstance&, QObject* sender) { NSApp().terminate(sender); }});
  return description;
}

}  // namespace

NSClassRegistry& NSClassRegistry::shared() {
  static NSClassRegistry registry;
  return registry;
}

NSClassRegistry::NSClassRegistry() {
  registerClass(rootClass());
  registerClass(applicationClass());
  // The builder supplies a factory and, since the controller derives from NSTableViewDataSource,
  // fills in that protocol on each instance.
  registerClass(
      NSClassBuilder<NSArrayController>("NSArrayController").superclass("NSObject").build());
}

bool NSClassRegistry::registerClass(NSClassDescription description) {
  if (description.name.empty()) return false;
  std::string name = description.name;
  // Replacing a class assigns into the same map node: a pointer from classNamed stays valid and
  // shows the new entry, but pointers to the old entry's outlets and actions no longer hold.
  classes_[name] = std::move(description);
  return true;
}

const NSClassDescription* NSClassRegistry::classNamed(std::string_view name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : &it->second;
}

std::vector<std::string> NSClassRegistry::classNames() const {
  std::vector<std::string> names;
  for (const auto& [name, description] : classes_) names.push_back(name);
  return names;
}

// A class that is not registered is not even a kind of itself.
bool NSClassRegistry::isKindOfClass(std::string_view className, std::string_view ancestor) const {
  // The visited set stops a superclass cycle that a careless registration could make.
  std::set<std::string, std::less<>> seen;
  const NSClassDescription* current = classNamed(className);
  // With A above B and B above A, the third step finds A already seen and the walk ends.
  while (current && seen.insert(current->name).second) {
    if (current->name == ancestor) return true;
    current = current->superclassName.empty() ? nullptr : classNamed(current->superclassName);
  }
  return false;
}

std::vector<const NSOutletDescription*> NSClassRegistry::outletsOfClass(
    std::string_view className) const {
  std::vector<const NSOutletDescription*> out;
  std::set<std::string, std::less<>> names;
  std::set<std::string, std::less<>> seen;
  const NSClassDescription* current = classNamed(className);
  while (current && seen.insert(current->name).second) {
    for (const auto& outlet : current->outlets) {
      // The walk goes from the class upwards, so the first outlet of a name is the most derived
      // one and later ones are passed over.
      if (names.insert(outlet.name).second) out.push_back(&outlet);
    }
    current = current->superclassName.empty() ? nullptr : classNamed(current->superclassName);
  }
  return out;
}

const NSActionDescription* NSClassRegistry::actionOfClass(std::string_view className,
                                                          std::string_view selector) const {
  std::set<std::string, std::less<>> seen;
  const NSClassDescription* current = classNamed(className);
  while (current && seen.insert(current->name).second) {
    for (const auto& action : current->actions) {
      // The nearest class wins, so a subclass's action is found before the inherited one.
      if (action.selector == selector) return &action;
    }
    current = current->superclassName.empty() ? nullptr : classNamed(current->superclassName);
  }
  return nullptr;
}

// The error text is written only on failure; after a success it still holds whatever the caller
// had in it.
NSObjectRef NSClassRegistry::instantiate(std::string_view className, std::string* error) const {
  const NSClassDescription* description = classNamed(className);
  if (!description) {
    if (error) *error = "unknown class " + std::string(className);
    return nullptr;
  }
  // Only the class's own factory counts. One on a superclass is not used, as it would make an
  // object of the wrong class.
  if (!description->create) {
    if (error) *error = "class " + std::string(className) + " cannot be instantiated";
    return nullptr;
  }
  NSObjectRef object = description->create();
  if (!object) {
    if (error) *error = "class " + std::string(className) + " made no object";
    return nullptr;
  }
  // A factory may leave the name out; it is filled in here so that the object's outlets and
  // actions can be looked up by it.
  if (object->className.empty()) object->className = description->name;
  return object;
}

// Each call makes a new handle, and all of them lead to the same application.
NSObjectRef NSApplicationObject() {
  auto instance = std::make_shared<NSObjectInstance>();
  instance->className = "NSApplication";
  // The application outlives every interface file; the handle must not delete it.
  instance->object = std::shared_ptr<void>(&NSApp(), [](void*) {});
  return instance;
}
