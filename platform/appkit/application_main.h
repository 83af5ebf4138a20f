// SPDX-License-Identifier: GPL-3.0-or-later
// The application main: creates the application, finds the program's bundle, makes sure that
// only one instance runs, loads the main interface file (which makes the delegate), sends the
// launch-finished call and runs the event loop.
#pragma once

#include <functional>

#include "appkit/application.h"
#include "appkit/class_registry.h"
#include "appkit/interface_loader.h"
#include "foundation/bundle.h"

// The information-list key naming the main interface file: a name in the bundle's Resources,
// without its ".ui".
inline constexpr char16_t kNSMainNibFileKey[] = u"NSMainNibFile";

// Runs the program from the bundle that holds its executable (Name.app/Contents/Linux/<exe>):
// - the standard user defaults take the bundle identifier as their domain;
// - when an instance of the same bundle already runs for this user, it is asked to reopen and
//   this call returns 0 at once; the running instance calls its delegate's
//   applicationShouldHandleReopenHasVisibleWindows with whether it has a visible window;
// - the main interface file is loaded with the application as its owner: the file's object
//   named "delegate" becomes the application's delegate, and the file's window shows unless the
//   file says otherwise;
// - the delegate gets applicationDidFinishLaunching, then the event loop runs until terminate.
// Returns what the event loop returns: 0 when the program was terminated before the loop ran,
// 1 when the main interface file could not be loaded at all. Closing the last window does not
// end the program.
int NSApplicationMain(int argc, char** argv);

// What the program needs of the desktop beyond the application framework (its accessibility
// backend, the source of its global monitors, its screens, its sound output), chosen by the
// program's main: NSApplicationMain calls install once the application object exists and this is
// the only instance, before the main interface file loads. Without it, the program has none of
// these services: NSApplicationMain picks none by itself.
void setApplicationDesktopServices(std::function<void()> install);

// Work that needs the application object but must be done before the main interface file loads
// (the script bridge runs a bundle's scripts here when asked before the application existed):
// NSApplicationMain runs the steps once, in the order added, after the desktop services.
void addPreInterfaceStep(std::function<void()> step);

// Loads the bundle's main interface file with the application as owner, as NSApplicationMain
// does (for tests that start a program inside their own process).
InterfaceContents NSApplicationLoadMainInterface(
    const BundleRef& bundle, const ClassRegistry& registry = ClassRegistry::shared());

// What a running instance does when the program is launched again: asks the delegate, with the
// real visible-windows flag; when the delegate leaves the reopen to the platform and no window is
// visible, minimised windows come back.
void NSApplicationHandleReopen();
