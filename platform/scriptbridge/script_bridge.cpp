// SPDX-License-Identifier: GPL-3.0-or-later
// The script bridge: one engine, the documented globals, classes defined by scripts, and the
// loading of a bundle's scripts in name order.
#include "scriptbridge/script_bridge.h"

#include <dlfcn.h>
#include <link.h>

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QJSValueIterator>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <set>

#include "appkit/alert.h"
#include "appkit/application.h"
#include "appkit/application_main.h"
#include "appkit/qt_text.h"
#include "appkit/table_view.h"
#include "appkit/workspace.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"
#include "scriptbridge/script_bridge_p.h"
#include "scriptbridge/script_extension.h"
#include "scriptbridge/script_failure_alert.h"
#include "scriptbridge/script_host.h"
#include "scriptbridge/script_values.h"
#include "scriptbridge/script_widget.h"

using script_bridge::report;
using script_bridge::ScriptObject;
using script_bridge::scriptObjectOf;

namespace {

// Makes and feeds the script engine of a bridge, and turns whatever scripts throw into one-line
// reports. Loading a bundle records it as the current one, creates the engine on first use, lets
// loaded libraries extend it, and then evaluates the script files one by one. Calls from the
// platform into scripts go through callMethod and callFunction, which use a small script wrapper
// to catch exceptions and hand them back as values. File errors and call errors both end in
// describeException, so their lines have the same form. The engine needs a living application
// object: loading is put off until there is one, and calls made after the shared engine has gone
// give undefined.
std::string localName(const QString& fileName) {
  QUrl url(fileName);
  return (url.isLocalFile() ? url.toLocalFile() : fileName).toStdString();
}

// The bridge's own script text, which an error report never names.
const QString kSurfaceFile = QStringLiteral("scriptbridge-surface.js");
// Both names are given to evaluate, so stack frames carry them and isInternal can recognise the
// bridge's own frames.
const QString kCallFile = QStringLiteral("scriptbridge-call.js");

// Compares only the end, so a name that the engine reports with something in front of it still
// matches.
bool isInternal(const QString& file) {
  return file.endsWith(kSurfaceFile) || file.endsWith(kCallFile);
}

// Where a thrown value came from and what it says, located at the innermost frame in a script of
// the bundle: from an Error's stack ("function@url:line" per frame), else from the stack trace
// that evaluate reports ("function:line:column:url").
script_bridge::ScriptFailure describeException(const QJSValue& thrown, const QStringList& stack,
                                               const std::string& fallbackFile) {
  std::string file = fallbackFile;
  int line = 0;
  auto take = [&](const QString& url, int lineNumber) {
    if (url.isEmpty() || isInternal(url)) return false;
    file = localName(url);
    line = lineNumber;
    return true;
  };
  bool located = false;
  if (thrown.isError()) {
    const QStringList frames =
        thrown.property(QStringLiteral("stack")).toString().split(QLatin1Char('\n'));
    for (const QString& frame : frames) {
      qsizetype at = frame.indexOf(QLatin1Char('@'));
      qsizetype colon = frame.lastIndexOf(QLatin1Char(':'));
      if (at < 0 || colon <= at) continue;
      if ((located = take(frame.mid(at + 1, colon - at - 1), frame.mid(colon + 1).toInt()))) break;
    }
    if (!located) {
      located = take(thrown.property(QStringLiteral("fileName")).toString(),
                     thrown.property(QStringLiteral("lineNumber")).toInt());
    }
  }
  for (qsizetype i = 0; !located && i < stack.size(); ++i) {
    QStringList parts = stack[i].split(QLatin1Char(':'));
    if (parts.size() >= 4) located = take(parts.mid(3).join(QLatin1Char(':')), parts[1].toInt());
  }
  std::string message = thrown.toString().toStdString();
  if (!thrown.isError()) message = "uncaught exception: " + message;
  return {file, line, message};
}

// The globals that scripts see, built on the host object, which no script can reach.
constexpr char kSurface[] = R"JS((function (host, g) {
  "use strict";
  function define(name, value) {
    Object.defineProperty(g, name, { value: value, writable: false, enumerable: false, configurable: false });
  }
  define("defineClass", function defineClass(name, superclass, body) {
    host.defineClass(name, superclass, body);
  });
  define("NSLog", function NSLog() {
    host.log(Array.prototype.map.call(arguments, String).join(" "));
  });
  var defaults = Object.freeze({
    objectForKey: function (key) { return host.defaultsObjectForKey(String(key)); },
    setObjectForKey: function (value, key) { return host.defaultsSetObjectForKey(value === undefined ? null : value, String(key)); },
    removeObjectForKey: function (key) { return host.defaultsSetObjectForKey(null, String(key)); }
  });
  define("NSUserDefaults", Object.freeze({ standardUserDefaults: function () { return defaults; } }));
  var workspace = Object.freeze({ openURL: function (url) { return host.openURL(String(url)); } });
  define("NSWorkspace", Object.freeze({ sharedWorkspace: function () { return workspace; } }));
  define("NSAlert", Object.freeze({
    runModal: function (options) { return host.runAlert(options === undefined ? {} : options); },
    NSAlertFirstButtonReturn: 1000, NSAlertSecondButtonReturn: 1001, NSAlertThirdButtonReturn: 1002
  }));
  function text(value) { return value === undefined || value === null ? "" : String(value); }
  var bundle = Object.freeze({
    bundlePath: function () { return host.bundlePath(); },
    infoDictionary: function () { return host.bundleInfo(); },
    objectForInfoDictionaryKey: function (key) {
      var info = host.bundleInfo();
      return Object.prototype.hasOwnProperty.call(info, key) ? info[key] : null;
    },
    pathForResource: function (name, type) { return host.pathForResource(text(name), text(type)); },
    contentsOfResource: function (name, type) { return host.contentsOfResource(text(name), text(type)); }
  });
  define("NSBundle", Object.freeze({ mainBundle: function () { return host.bundlePath() === null ? null : bundle; } }));
  define("setTimeout", function setTimeout(callback, ms) { return host.startTimer(callback, Number(ms) || 0, false); });
  define("setInterval", function setInterval(callback, ms) { return host.startTimer(callback, Number(ms) || 0, true); });
  define("clearTimeout", function clearTimeout(id) { host.stopTimer(Number(id)); });
  define("clearInterval", function clearInterval(id) { host.stopTimer(Number(id)); });
  define("NSApp", Object.freeze({ terminate: function () { host.terminate(); } }));
}))JS";

// Returning the outcome as an object keeps a thrown error apart from a function that merely
// returns an Error object; in a plain call from C++ both would look like an error value.
constexpr char kGuardedCall[] = R"JS((function (fn, self, args) {
  try { return { ok: true, value: fn.apply(self, args) }; }
  catch (e) { return { ok: false, error: e }; }
}))JS";

// The sorted .js files directly inside the folder.
std::vector<std::filesystem::path> scriptFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // The error_code forms do not throw. A folder that does not exist gives an empty list, and an
  // error midway ends the walk with the files found so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    // Kept apart from the walk's own error, so an entry whose kind cannot be determined is passed
    // over without ending the loop.
    std::error_code kindError;
    if (it->path().extension() == ".js" && it->is_regular_file(kindError)) {
      files.push_back(it->path());
    }
  }
  // Directory order is unspecified. The comparison is by bytes, not by number: "10-b.js" comes
  // before "9-a.js".
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.filename().string() < b.filename().string();
  });
  return files;
}

QVariant toVariant(const CFTypeRef& value) {
  switch (CFGetTypeID(value)) {
    case kCFStringTypeID:
      return qtText(cf::as<CFString>(value)->value());
    case kCFNumberTypeID: {
      auto number = cf::as<CFNumber>(value);
      // Whole numbers stay integers, since a double cannot hold every 64-bit value exactly above 2
      // to the power of 53.
      return number->isInteger() ? QVariant(static_cast<qlonglong>(number->int64Value()))
                                 : QVariant(number->doubleValue());
    }
    case kCFBooleanTypeID:
      return cf::as<CFBoolean>(value)->value();
    case kCFArrayTypeID: {
      QVariantList list;
      // Recurses, so nested containers are converted to any depth. An item of a type without a
      // case becomes an invalid QVariant but keeps its place, so later indexes do not shift.
      for (const CFTypeRef& item : cf::as<CFArray>(value)->items()) list.push_back(toVariant(item));
      return list;
    }
    case kCFDictionaryTypeID: {
      QVariantMap map;
      for (const auto& [key, item] : cf::as<CFDictionary>(value)->entries()) {
        map.insert(qtText(key), toVariant(item));
      }
      return map;
    }
    case kCFURLTypeID:
      return QString::fromStdString(cf::as<CFURL>(value)->absoluteString());
    default:
      return {};
  }
}

}  // namespace

void script_bridge::report(const std::string& line) { platformLog(line); }

QJSEngine& ScriptBridge::State::ensureEngine() {
  if (!engine) {
    engine = std::make_unique<QJSEngine>();
    QJSEngine::setObjectOwnership(&host, QJSEngine::CppOwnership);
    installSurface();
  }
  return *engine;
}

void ScriptBridge::State::installSurface() {
  QJSValue install = engine->evaluate(QString::fromUtf8(kSurface), kSurfaceFile);
  QJSValue result = install.call({engine->newQObject(&host), engine->globalObject()});
  guardedCall = engine->evaluate(QString::fromUtf8(kGuardedCall), kCallFile);
  if (result.isError() || !guardedCall.isCallable()) {
    report("script bridge: the script surface could not be installed: " +
           result.toString().toStdString());
  }
}

void ScriptBridge::State::installExtensions() {
  if (!bundle || !extendedBundles.insert(bundle->bundlePath()).second) return;
  std::vector<std::string> libraries;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && info->dlpi_name[0]) {
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        }
        return 0;
      },
      &libraries);
  QVariantMap info = toVariant(bundle->infoDictionary()).toMap();
  ScriptBridgeServices services{
      [](void* context, const QJSValue& function, const QJSValueList& arguments) {
        return static_cast<State*>(context)->callFunction(function, QJSValue(), arguments,
                                                          QStringLiteral("callback"));
      },
      [](void*, const char* line) { report(line); }, this};
  for (const std::string& library : libraries) {
    void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) continue;
    // Only the library's own definition counts, not one it merely sees through its dependencies.
    void* symbol = dlsym(handle, kScriptBridgeExtensionSymbol);
    Dl_info where{};
    std::error_code error;
    if (symbol && dladdr(symbol, &where) && where.dli_fname &&
        std::filesystem::equivalent(where.dli_fname, library, error)) {
      reinterpret_cast<ScriptBridgeExtensionHook*>(symbol)(
          engine.get(), bundle->bundlePath().c_str(), &info, &services);
    }
    dlclose(handle);
  }
}

std::string ScriptBridge::State::runFile(const QString& source, const std::string& path,
                                         bool present) {
  QStringList stack;
  QJSValue result = engine->evaluate(source, QString::fromStdString(path), 1, &stack);
  if (stack.isEmpty() && !result.isError()) return {};
  script_bridge::ScriptFailure failure = describeException(result, stack, path);
  report(failure.logLine());
  if (present && presentsFailures) script_bridge::presentScriptFailure(failure);
  return failure.logLine();
}

ScriptLoadResult ScriptBridge::State::runScripts(const BundleRef& target) {
  ScriptLoadResult result;
  bundle = target;
  ensureEngine();
  installExtensions();
  std::filesystem::path folder =
      std::filesystem::path(target->bundlePath()) / "Contents" / "Resources" / "Scripts";
  for (const std::filesystem::path& file : scriptFiles(folder)) {
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) {
      script_bridge::ScriptFailure failure{file.string(), 0,
                                           "cannot be read: " + input.errorString().toStdString()};
      report(failure.logLine());
      if (presentsFailures) script_bridge::presentScriptFailure(failure);
      result.errors.push_back(failure.logLine());
      continue;
    }
    std::string error = runFile(QString::fromUtf8(input.readAll()), file.string());
    if (error.empty()) {
      result.loadedFiles.push_back(file.string());
    } else {
      result.errors.push_back(error);
    }
  }
  return result;
}

QJSValue ScriptBridge::State::callFunction(const QJSValue& function, const QJSValue& self,
                                           const QJSValueList& arguments, const QString& what) {
  if (!engine) return {};
  QJSValue array = engine->newArray(static_cast<quint32>(arguments.size()));
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    array.setProperty(static_cast<quint32>(i), arguments[i]);
  }
  QJSValue outcome = guardedCall.call({function, self, array});
  if (outcome.property(QStringLiteral("ok")).toBool())
    return outcome.property(QStringLiteral("value"));
  script_bridge::ScriptFailure failure =
      describeException(outcome.property(QStringLiteral("error")), {}, what.toStdString());
  report(failure.logLine());
  if (presentsFailures) script_bridge::presentScriptFailure(failure);
  return {};
}

QJSValue ScriptBridge::State::callMethod(const QJSValue& self, const QString& name,
                                         const QJSValueList& arguments, bool* found) {
  // After the application object has gone, so has the shared engine: nothing is called.
  if (!engine) return {};
  QJSValue method = self.property(name);
  if (found) *found = method.isCallable();
  if (!method.isCallable()) return {};
  return callFunction(method, self, arguments, name);
}

// --- The bridge.

ScriptBridge& ScriptBridge::sharedBridge() {
  // Never destroyed: the shared registry and the application refer to it until the process ends.
  // Its engine goes with the application object, which it needs; script values that outlive it
  // (the application's delegate) become undefined, which Qt allows.
  static ScriptBridge* bridge = [] {
    auto* shared = new ScriptBridge(ClassRegistry::shared());
    // The running program's scripts are the user's application: its failures are shown.
    shared->setPresentsFailures(true);
    qAddPostRoutine([] { sharedBridge().state_->engine.reset(); });
    return shared;
  }();
  return *bridge;
}

ScriptBridge::ScriptBridge(ClassRegistry& registry) : state_(std::make_unique<State>(registry)) {}

ScriptBridge::~ScriptBridge() = default;

ScriptLoadResult ScriptBridge::loadScriptsOfBundle(const BundleRef& bundle) {
  ScriptLoadResult result;
  if (!bundle) {
    result.errors.push_back("script bridge: there is no bundle to load scripts from");
    report(result.errors.back());
    return result;
  }
  if (!QCoreApplication::instance()) {
    // The engine needs the application object: run the scripts as soon as the application main
    // has made it, before it loads the main interface file.
    result.deferred = true;
    State* state = state_.get();
    addPreInterfaceStep([state, bundle] { state->runScripts(bundle); });
    return result;
  }
  return state_->runScripts(bundle);
}

std::string ScriptBridge::evaluate(const std::string& source, const std::string& fileName) {
  state_->ensureEngine();
  return state_->runFile(QString::fromStdString(source), fileName, false);
}

QJSEngine& ScriptBridge::engine() { return state_->ensureEngine(); }

void ScriptBridge::setPresentsFailures(bool presents) { state_->presentsFailures = presents; }
