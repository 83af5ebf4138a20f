// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a pane bundle: its code (a shared library that registers the pane's classes), then the
// pane itself (principal class, main interface file with the pane as owner, awakeFromNib,
// mainViewDidLoad). Every failure is a message; nothing is thrown and the caller goes on.
//
// The library is opened with dlopen and one exported C function rather than QPluginLoader: the
// pane's classes are plain C++ registered in the class registry, not a Qt plug-in interface, and
// a missing symbol or class should be reported by name. Libraries stay loaded for the process's
// life, since their classes stay registered.
#pragma once

#include <string>
#include <vector>

#include "appkit/class_registry.h"
#include "appkit/interface_loader.h"
#include "foundation/bundle.h"
#include "prefpane/preference_pane.h"

struct LoadedPane {
  BundleRef bundle;
  ObjectRef paneObject;
  NSPreferencePane* pane = nullptr;
  // The interface file's widgets and objects, which live as long as this does.
  InterfaceContents contents;
  // Why the pane could not be shown; empty when it was.
  std::string error;
  // Problems of the interface file that did not stop it loading.
  std::vector<std::string> warnings;

  QWidget* mainView() const { return contents.topLevelWidget.get(); }
};

// Loads the library named by CFBundleExecutable from Contents/Linux/ and calls its registration
// function; the classes it adds are recorded as the bundle's. False, with the reason, when the
// library is missing, cannot be opened, exports no registration function or defines a class
// that another bundle's code already defines (then nothing of it is registered).
bool loadPreferencePaneCode(const BundleRef& bundle, ClassRegistry& registry, std::string* error);

// Makes the pane of a bundle whose classes are registered: the principal class must be a
// subclass of NSPreferencePane, and the main interface file must load with no problem.
LoadedPane instantiatePreferencePane(const BundleRef& bundle, const ClassRegistry& registry);

// Both steps, from the bundle's path.
LoadedPane loadPreferencePane(const std::string& path,
                              ClassRegistry& registry = ClassRegistry::shared());
