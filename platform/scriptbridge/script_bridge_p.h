// SPDX-License-Identifier: GPL-3.0-or-later
// The script bridge's own state and the platform-side face of script objects, shared by the
// bridge (engine, surface, loading) and the host (what the scripts' globals call). Only the
// bridge's files include it.
#pragma once

#include <QJSEngine>
#include <QJSValue>
#include <QTableView>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "appkit/application.h"
#include "appkit/class_registry.h"
#include "appkit/qt_text.h"
#include "appkit/table_view.h"
#include "scriptbridge/script_bridge.h"
#include "scriptbridge/script_host.h"
#include "scriptbridge/script_widget.h"

struct ScriptBridge::State {
  explicit State(ClassRegistry& r) : registry(r), host(*this) {}

  ClassRegistry& registry;
  // Made on first use: the engine needs the application object.
  std::unique_ptr<QJSEngine> engine;
  ScriptHost host;
  BundleRef bundle;
  // Prototypes of the classes that scripts defined, by class name.
  std::map<std::string, QJSValue, std::less<>> prototypes;
  // Calls a function with a receiver and arguments, catching what it throws:
  // {ok, value} or {ok: false, error}.
  QJSValue guardedCall;
  std::set<std::string> extendedBundles;
  // Whether failures of the scripts are also shown to the user (script_failure_alert.h).
  bool presentsFailures = false;

  QJSEngine& ensureEngine();
  void installSurface();
  void installExtensions();
  ScriptLoadResult runScripts(const BundleRef& target);
  // Runs one file; a failure is logged, and shown when present and the bridge shows failures.
  std::string runFile(const QString& source, const std::string& path, bool present = true);
  // Calls a method of a script object; an exception is reported and gives undefined.
  QJSValue callMethod(const QJSValue& self, const QString& name, const QJSValueList& arguments,
                      bool* found = nullptr);
  QJSValue callFunction(const QJSValue& function, const QJSValue& self,
                        const QJSValueList& arguments, const QString& what);
  bool isScriptInstance(const ObjectInstance& instance) const {
    return prototypes.count(instance.className) != 0;
  }
};

namespace script_bridge {

// A line of the bridge's own (a script error, a refused call) on standard error and in the log.
void report(const std::string& line);

// What an instance of a script class is on the platform's side: the script object, answering the
// delegate and data-source calls with its methods of those names.
class ScriptObject final : public NSApplicationDelegate, public NSTableViewDataSource {
 public:
  ScriptObject(ScriptBridge::State& state, QJSValue value)
      : state_(state), value_(std::move(value)) {}
  QJSValue value() const { return value_; }

  void applicationDidFinishLaunching(const NSNotification& /*notification*/) override {
    if (!state_.engine) return;
    state_.callMethod(value_, QStringLiteral("applicationDidFinishLaunching"),
                      {state_.engine->newObject()});
  }
  bool applicationShouldHandleReopenHasVisibleWindows(NSApplication& /*app*/, bool flag) override {
    bool found = false;
    QJSValue answer = state_.callMethod(
        value_, QStringLiteral("applicationShouldHandleReopenHasVisibleWindows"), {flag}, &found);
    return !found || answer.isUndefined() || answer.toBool();
  }
  std::int64_t numberOfRowsInTableView(QTableView* tableView) override {
    if (!state_.engine) return 0;
    QJSValue rows = state_.callMethod(value_, QStringLiteral("numberOfRowsInTableView"),
                                      {ScriptWidget::wrap(*state_.engine, tableView)});
    double count = rows.isNumber() ? rows.toNumber() : 0;
    return count > 0 && count < 1e9 ? static_cast<std::int64_t>(count) : 0;
  }
  CFTypeRef tableViewObjectValueForTableColumnRow(QTableView* tableView,
                                                  const NSTableColumn& column,
                                                  std::int64_t row) override {
    if (!state_.engine) return nullptr;
    QJSValue value =
        state_.callMethod(value_, QStringLiteral("tableViewObjectValueForTableColumnRow"),
                          {ScriptWidget::wrap(*state_.engine, tableView),
                           qtText(column.identifier()), static_cast<double>(row)});
    if (value.isNull() || value.isUndefined()) return nullptr;
    return cf::string(fromQtText(value.toString()));
  }

 private:
  ScriptBridge::State& state_;
  QJSValue value_;
};

inline ScriptObject& scriptObjectOf(ObjectInstance& instance) {
  return *static_cast<ScriptObject*>(instance.object.get());
}

}  // namespace script_bridge
