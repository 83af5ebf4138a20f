// SPDX-License-Identifier: GPL-3.0-or-later
// The settings pane's base class, and the entry of a pane class in the class registry.
//
// A pane bundle (Name.prefPane) holds Contents/Info.plist naming its principal class
// (NSPrincipalClass, a subclass of NSPreferencePane) and its main interface file (NSMainNibFile),
// and its code in Contents/Linux/<CFBundleExecutable>: a shared library that exports the
// function kPaneRegisterClassesSymbol, which registers the pane's classes. The host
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
  const BundleRef& bundle() const noexcept { return bundle_; }
  void setBundle(BundleRef bundle) { bundle_ = std::move(bundle); }
  // The top-level widget of the pane's main interface file, once loaded.
  QWidget* mainView() const { return mainView_.data(); }
  void setMainView(QWidget* view) { mainView_ = view; }

  // Called once the main view is loaded and its objects awake; does nothing unless overridden.
  virtual void mainViewDidLoad() {}

 private:
  BundleRef bundle_;
  QPointer<QWidget> mainView_;
};

// The symbol a pane library exports: extern "C" void <name>(ClassRegistry& registry).
inline constexpr char kPaneRegisterClassesSymbol[] = "NSPreferencePaneRegisterClasses";
using PaneRegisterClassesFunction = void (*)(ClassRegistry& registry);

// Registers the platform's pane class "NSPreferencePane" (a subclass of NSObject).
void registerPlatformPaneClasses(ClassRegistry& registry);

// The pane object behind an instance of a class built by preferencePaneClass; null for any
// other instance.
NSPreferencePane* preferencePaneOf(const ObjectInstance& instance);

// Internal: remembers the pane behind an instance while the instance lives.
void rememberPreferencePane(const ObjectRef& instance, NSPreferencePane* pane);

// The entry of a pane class T (deriving from NSPreferencePane): a subclass of NSPreferencePane
// whose instances the host can reach as panes, answering mainViewDidLoad.
template <class T>
ClassDescription preferencePaneClass(std::string name) {
  static_assert(std::is_base_of_v<NSPreferencePane, T>, "a pane class derives NSPreferencePane");
  ClassDescription description =
      ClassBuilder<T>(std::move(name)).superclass("NSPreferencePane").build();
  auto create = description.create;
  description.create = [create]() -> ObjectRef {
    ObjectRef instance = create();
    if (instance) {
      rememberPreferencePane(instance, &ClassBuilder<T>::objectOf(*instance));
    }
    return instance;
  };
  return description;
}
