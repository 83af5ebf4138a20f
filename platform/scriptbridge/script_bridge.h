// SPDX-License-Identifier: GPL-3.0-or-later
// The script bridge: runs the JavaScript files of a bundle's Resources/Scripts/ in one QJSEngine
// on the main thread, and lets them define classes in the class registry, which interface files
// then instantiate, connect outlets to and send actions to.
//
// Order: the ".js" files directly inside Resources/Scripts/ (no subfolders), sorted by file name
// byte for byte ("00-model.js" before "10-window.js" before "Main.js" before "main.js"). All run
// in one global scope, so a later file sees the classes and the top-level `var`s and functions of
// earlier ones. A top-level `class Foo {}` or `let` does not outlive its own file: write
// `var Foo = class {}` or use defineClass.
//
// A failing file (a syntax error, or an exception while it runs) is reported as
// "<path>:<line>: <message>" on standard error and in the system log; the other files run all the
// same, and what the failing file registered before it threw stays registered. Exceptions in
// script methods called later (actions, delegate and data-source calls, timers) are reported the
// same way and the call has no effect. The shared bridge, which runs the program's own
// application, also shows each failure to the user in an alert naming the script and the line
// (script_failure_alert.h), once the event loop runs; a failure of a piece of text run with
// evaluate() is not shown.
//
// The class form and the surface that scripts see are described in docs/scripted-applications.md.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/class_registry.h"
#include "foundation/bundle.h"

class QJSEngine;

struct ScriptLoadResult {
  // The files that ran to their end, in the order they ran.
  std::vector<std::string> loadedFiles;
  // One "<path>:<line>: <message>" per failing file, in order.
  std::vector<std::string> errors;
  // The scripts wait for the application object (see loadScriptsOfBundle); nothing ran yet.
  bool deferred = false;
  bool succeeded() const noexcept { return errors.empty(); }
};

class ScriptBridge {
 public:
  // The bridge of the running program, registering into the shared class registry. Its engine
  // lives until the process ends, since script objects are held by interface files and the
  // application to the very end.
  static ScriptBridge& sharedBridge();

  // A bridge with its own engine that registers into the given registry (tests make several to
  // stand for several launches). The registry must outlive the bridge; so must every object made
  // from the bridge's classes.
  explicit ScriptBridge(ClassRegistry& registry);
  ~ScriptBridge();
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

  // Runs the bundle's scripts in the order above, on the calling (main) thread; the bundle is what
  // scripts see as the main bundle. The engine needs the application object: called before one
  // exists (as a program's main does, before the application main), the scripts run as soon as
  // the application main has made it, before it loads the main interface file or calls the
  // delegate, and the result says only that they were deferred. Loading a second bundle into
  // the same bridge adds to the same global scope.
  ScriptLoadResult loadScriptsOfBundle(const BundleRef& bundle);

  // Runs one piece of script text as if it were a file of that name (tests and extensions).
  // Returns the error line, or empty when it ran to its end.
  std::string evaluate(const std::string& source, const std::string& fileName);

  QJSEngine& engine();

  // Whether failing scripts are shown to the user as well as logged: on for the shared bridge,
  // off for a bridge made by a test until it asks.
  void setPresentsFailures(bool presents);

  struct State;

 private:
  std::unique_ptr<State> state_;
};
