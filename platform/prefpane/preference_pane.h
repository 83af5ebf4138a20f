// The settings pane's base class, and the entry of a pane class in the class registry.
//
// A pane bundle (Name.prefPane) holds Contents/Info.plist naming its principal class
// (NSPrincipalClass, a subclass of NSPreferencePane) and its main interface file (NSMainNibFile),
// and its code in Contents/Linux/<CFBundleExecutable>: a shared library that exports the
// function NSPreferencePaneRegisterClassesSymbol, which registers the pane's classes. The host
// creates the principal class, loads the main interface file with the pane as its owner (every
// object made and every outlet connected), sends awakeFromNib to each object of the file whose
// class answers it, calls mainViewDidLoad and shows the file's top-level widget as the main view.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <string>

#include "appkit/class_registry.h"
#include "foundation/bundle.h"

class NSPreferencePane {
 public:
  virtual ~NSPreferencePane() = default;

  // The pane's own bundle, set by the host before the interface file loads.
  const NSBundleRef& bundle() const noexcept { return bundle_; }
  void setBundle(NSBundleRef bundle) { bundle_ = std::move(bundle); }
  // The top-level widget of the pane's main interface file, once loaded.
  QWidget* mainView() const { return mainView_.data(); }
  void setMainView(QWidget* view) { mainView_ = view; }

  // Called once the main view is loaded and its objects awake; does nothing unless overridden.
  virtual void mainViewDidLoad() {}

 private:
  NSBundleRef bundle_;
  QPointer<QWidget> mainView_;
};

// The symbol a pane library exports: extern "C" void <name>(NSClassRegistry& registry).
inline constexpr char NSPreferencePaneRegisterClassesSymbol[] = "NSPreferencePaneRegisterClasses";
using NSPreferencePaneRegisterClassesFunction = void (*)(NSClassRegistry& registry);

// Registers the platform's pane class "NSPreferencePane" (a subclass of NSObject).
void NSPreferencePaneRegisterPlatformClasses(NSClassRegistry& registry);

// The pane object behind an instance of a class built by NSPreferencePaneClass; null for any
// other instance.
NSPreferencePane* NSPreferencePaneOf(const NSObjectInstance& instance);

// Internal: remembers the pane behind an instance while the instance lives.
void NSPreferencePaneRemember(const NSObjectRef& instance, NSPreferencePane* pane);

// The entry of a pane class T (deriving from NSPreferencePane): a subclass of NSPreferencePane
// whose instances the host can reach as panes, answering mainViewDidLoad.
template <class T>
NSClassDescription NSPreferencePaneClass(std::string name) {
  static_assert(std::is_base_of_v<NSPreferencePane, T>, "a pane class derives NSPreferencePane");
  NSClassDescription description =
      NSClassBuilder<T>(std::move(name)).superclass("NSPreferencePane").build();
  auto create = description.create;
  description.create = [create]() -> NSObjectRef {
    NSObjectRef instance = create();
    if (instance) {
      NSPreferencePaneRemember(instance, &NSClassBuilder<T>::objectOf(*instance));
    }
    return instance;
  };
  return description;
}
