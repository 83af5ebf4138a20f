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
#include "scriptbridge/script_extension.h"
#include "scriptbridge/script_host.h"
#include "scriptbridge/script_values.h"
#include "scriptbridge/script_widget.h"

struct NSScriptBridge::State {
  explicit State(NSClassRegistry& r) : registry(r), host(*this) {}

  NSClassRegistry& registry;
  // Made on first use: the engine needs the application object.
  std::unique_ptr<QJSEngine> engine;
  NSScriptHost host;
  NSBundleRef bundle;
  // Prototypes of the classes that scripts defined, by class name.
  std::map<std::string, QJSValue, std::less<>> prototypes;
  // Calls a function with a receiver and arguments, catching what it throws:
  // {ok, value} or {ok: false, error}.
  QJSValue guardedCall;
  std::set<std::string> extendedBundles;

  QJSEngine& ensureEngine();
  void installSurface();
  void installExtensions();
  NSScriptLoadResult runScripts(const NSBundleRef& target);
  std::string runFile(const QString& source, const std::string& path);
  // Calls a method of a script object; an exception is reported and gives undefined.
  QJSValue callMethod(const QJSValue& self, const QString& name, const QJSValueList& arguments,
                      bool* found = nullptr);
  QJSValue callFunction(const QJSValue& function, const QJSValue& self,
                        const QJSValueList& arguments, const QString& what);
  bool isScriptInstance(const NSObjectInstance& instance) const {
    return prototypes.count(instance.className) != 0;
  }
};

namespace {

std::string localName(const QString& fileName) {
  QUrl url(fileName);
  return (url.isLocalFile() ? url.toLocalFile() : fileName).toStdString();
}

// The bridge's own script text, which an error report never names.
const QString kSurfaceFile = QStringLiteral("scriptbridge-surface.js");
const QString kCallFile = QStringLiteral("scriptbridge-call.js");

bool isInternal(const QString& file) {
  return file.endsWith(kSurfaceFile) || file.endsWith(kCallFile);
}

// "<file>:<line>: <message>" of a thrown value, located at the innermost frame in a script of
// the bundle: from an Error's stack ("function@url:line" per frame), else from the stack trace
// that evaluate reports ("function:line:column:url").
std::string describeException(const QJSValue& thrown, const QStringList& stack,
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
  return file + ":" + (line > 0 ? std::to_string(line) : std::string("?")) + ": " + message;
}

void report(const std::string& line) { platformLog(line); }

// What an instance of a script class is on the platform's side: the script object, answering the
// delegate and data-source calls with its methods of those names.
class NSScriptObject final : public NSApplicationDelegate, public NSTableViewDataSource {
 public:
  NSScriptObject(NSScriptBridge::State& state, QJSValue value)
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
                                      {NSScriptWidget::wrap(*state_.engine, tableView)});
    double count = rows.isNumber() ? rows.toNumber() : 0;
    return count > 0 && count < 1e9 ? static_cast<std::int64_t>(count) : 0;
  }
  CFTypeRef tableViewObjectValueForTableColumnRow(QTableView* tableView,
                                                  const NSTableColumn& column,
                                                  std::int64_t row) override {
    if (!state_.engine) return nullptr;
    QJSValue value =
        state_.callMethod(value_, QStringLiteral("tableViewObjectValueForTableColumnRow"),
                          {NSScriptWidget::wrap(*state_.engine, tableView),
                           qtText(column.identifier()), static_cast<double>(row)});
    if (value.isNull() || value.isUndefined()) return nullptr;
    return cf::string(fromQtText(value.toString()));
  }

 private:
  NSScriptBridge::State& state_;
  QJSValue value_;
};

NSScriptObject& scriptObjectOf(NSObjectInstance& instance) {
  return *static_cast<NSScriptObject*>(instance.object.get());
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
    setObjectForKey: function (value, key) { host.defaultsSetObjectForKey(value === undefined ? null : value, String(key)); },
    removeObjectForKey: function (key) { host.defaultsSetObjectForKey(null, String(key)); }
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

constexpr char kGuardedCall[] = R"JS((function (fn, self, args) {
  try { return { ok: true, value: fn.apply(self, args) }; }
  catch (e) { return { ok: false, error: e }; }
}))JS";

// The sorted .js files directly inside the folder.
std::vector<std::filesystem::path> scriptFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code kindError;
    if (it->path().extension() == ".js" && it->is_regular_file(kindError)) {
      files.push_back(it->path());
    }
  }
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
      return number->isInteger() ? QVariant(static_cast<qlonglong>(number->int64Value()))
                                 : QVariant(number->doubleValue());
    }
    case kCFBooleanTypeID:
      return cf::as<CFBoolean>(value)->value();
    case kCFArrayTypeID: {
      QVariantList list;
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

QJSEngine& NSScriptBridge::State::ensureEngine() {
  if (!engine) {
    engine = std::make_unique<QJSEngine>();
    QJSEngine::setObjectOwnership(&host, QJSEngine::CppOwnership);
    installSurface();
  }
  return *engine;
}

void NSScriptBridge::State::installSurface() {
  QJSValue install = engine->evaluate(QString::fromUtf8(kSurface), kSurfaceFile);
  QJSValue result = install.call({engine->newQObject(&host), engine->globalObject()});
  guardedCall = engine->evaluate(QString::fromUtf8(kGuardedCall), kCallFile);
  if (result.isError() || !guardedCall.isCallable()) {
    report("script bridge: the script surface could not be installed: " +
           result.toString().toStdString());
  }
}

void NSScriptBridge::State::installExtensions() {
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
  NSScriptBridgeServices services{
      [](void* context, const QJSValue& function, const QJSValueList& arguments) {
        return static_cast<State*>(context)->callFunction(function, QJSValue(), arguments,
                                                          QStringLiteral("callback"));
      },
      this};
  for (const std::string& library : libraries) {
    void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) continue;
    // Only the library's own definition counts, not one it merely sees through its dependencies.
    void* symbol = dlsym(handle, kNSScriptBridgeExtensionSymbol);
    Dl_info where{};
    std::error_code error;
    if (symbol && dladdr(symbol, &where) && where.dli_fname &&
        std::filesystem::equivalent(where.dli_fname, library, error)) {
      reinterpret_cast<NSScriptBridgeExtensionHook*>(symbol)(
          engine.get(), bundle->bundlePath().c_str(), &info, &services);
    }
    dlclose(handle);
  }
}

std::string NSScriptBridge::State::runFile(const QString& source, const std::string& path) {
  QStringList stack;
  QJSValue result = engine->evaluate(source, QString::fromStdString(path), 1, &stack);
  if (stack.isEmpty() && !result.isError()) return {};
  std::string line = describeException(result, stack, path);
  report(line);
  return line;
}

NSScriptLoadResult NSScriptBridge::State::runScripts(const NSBundleRef& target) {
  NSScriptLoadResult result;
  bundle = target;
  ensureEngine();
  installExtensions();
  std::filesystem::path folder =
      std::filesystem::path(target->bundlePath()) / "Contents" / "Resources" / "Scripts";
  for (const std::filesystem::path& file : scriptFiles(folder)) {
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) {
      std::string line = file.string() + ":?: cannot be read: " + input.errorString().toStdString();
      report(line);
      result.errors.push_back(line);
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

QJSValue NSScriptBridge::State::callFunction(const QJSValue& function, const QJSValue& self,
                                             const QJSValueList& arguments, const QString& what) {
  if (!engine) return {};
  QJSValue array = engine->newArray(static_cast<quint32>(arguments.size()));
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    array.setProperty(static_cast<quint32>(i), arguments[i]);
  }
  QJSValue outcome = guardedCall.call({function, self, array});
  if (outcome.property(QStringLiteral("ok")).toBool())
    return outcome.property(QStringLiteral("value"));
  report(describeException(outcome.property(QStringLiteral("error")), {}, what.toStdString()));
  return {};
}

QJSValue NSScriptBridge::State::callMethod(const QJSValue& self, const QString& name,
                                           const QJSValueList& arguments, bool* found) {
  // After the application object has gone, so has the shared engine: nothing is called.
  if (!engine) return {};
  QJSValue method = self.property(name);
  if (found) *found = method.isCallable();
  if (!method.isCallable()) return {};
  return callFunction(method, self, arguments, name);
}

// --- The host: what the globals call.

void NSScriptHost::defineClass(const QJSValue& nameValue, const QJSValue& superclassValue,
                               const QJSValue& body) {
  QJSEngine& engine = *state_.engine;
  auto fail = [&engine](const std::string& message) {
    engine.throwError(QJSValue::TypeError, QString::fromStdString("defineClass: " + message));
  };
  if (!nameValue.isString() || nameValue.toString().isEmpty()) {
    return fail("the class name must be a non-empty string");
  }
  std::string name = nameValue.toString().toStdString();
  if (state_.registry.classNamed(name) && !state_.prototypes.count(name)) {
    return fail(name + " is a class of the platform or the program and cannot be redefined");
  }
  std::string superclass =
      superclassValue.isUndefined() ? "NSObject" : superclassValue.toString().toStdString();
  QJSValue superPrototype;
  if (superclass != "NSObject") {
    auto it = state_.prototypes.find(superclass);
    if (it == state_.prototypes.end()) {
      return fail("the superclass " + superclass + " of " + name +
                  " is neither NSObject nor a class defined by an earlier script");
    }
    superPrototype = it->second;
  }
  if (!body.isUndefined() && (!body.isObject() || body.isCallable())) {
    return fail("the body of " + name + " must be an object");
  }

  QJSValue prototype = engine.newObject();
  if (!superPrototype.isUndefined()) prototype.setPrototype(superPrototype);
  NSClassDescription description;
  description.name = name;
  description.superclassName = superclass;

  QJSValueIterator keys(body);
  while (keys.hasNext()) {
    keys.next();
    std::string key = keys.name().toStdString();
    if (key != "outlets" && key != "actions" && key != "methods") {
      return fail("unknown key " + key + " in the body of " + name +
                  " (a class has outlets, actions and methods)");
    }
    if (!keys.value().isObject()) return fail(key + " of " + name + " must be an object");
  }

  QJSValueIterator methods(body.property(QStringLiteral("methods")));
  while (methods.hasNext()) {
    methods.next();
    if (!methods.value().isCallable()) {
      return fail("the method " + methods.name().toStdString() + " of " + name +
                  " is not a function");
    }
    prototype.setProperty(methods.name(), methods.value());
  }

  NSScriptBridge::State* state = &state_;
  QJSValueIterator actions(body.property(QStringLiteral("actions")));
  while (actions.hasNext()) {
    actions.next();
    QString key = actions.name();
    if (!actions.value().isCallable()) {
      return fail("the action " + key.toStdString() + " of " + name + " is not a function");
    }
    QString method = key.endsWith(QLatin1Char(':')) ? key.chopped(1) : key;
    if (method.isEmpty() || method.contains(QLatin1Char(':'))) {
      return fail("the action " + key.toStdString() + " of " + name +
                  " is not a selector with one argument (such as addNote:)");
    }
    prototype.setProperty(method, actions.value());
    description.actions.push_back(
        {method.toStdString() + ":", [state, method](NSObjectInstance& self, QObject* sender) {
           if (!state->engine) return;
           state->callMethod(scriptObjectOf(self).value(), method,
                             {NSScriptWidget::wrap(*state->engine, sender)});
         }});
  }

  QJSValueIterator outlets(body.property(QStringLiteral("outlets")));
  while (outlets.hasNext()) {
    outlets.next();
    QString outlet = outlets.name();
    if (!outlets.value().isString() || outlets.value().toString().isEmpty()) {
      return fail("the outlet " + outlet.toStdString() + " of " + name +
                  " must name the class it expects (\"QLineEdit\", \"NSObject\", ...)");
    }
    description.outlets.push_back(
        {outlet.toStdString(), outlets.value().toString().toStdString(),
         [state, outlet](NSObjectInstance& self, const NSOutletValue& value) {
           if (!state->engine) return;
           QJSValue connected(QJSValue::NullValue);
           if (value.qobject) {
             connected = NSScriptWidget::wrap(*state->engine, value.qobject);
           } else if (value.object && state->isScriptInstance(*value.object)) {
             connected = scriptObjectOf(*value.object).value();
           } else if (value.object) {
             report("outlet " + outlet.toStdString() + " of " + self.className + ": an object of " +
                    value.object->className + " is not visible to scripts");
           }
           QJSValue receiver = scriptObjectOf(self).value();
           receiver.setProperty(outlet, connected);
         }});
  }

  // The registry may outlive the engine: its entry holds no script value, only the class name.
  description.create = [state, name]() -> NSObjectRef {
    if (!state->engine) return nullptr;
    QJSValue value = state->engine->newObject();
    value.setPrototype(state->prototypes[name]);
    auto object = std::make_shared<NSScriptObject>(*state, value);
    auto instance = std::make_shared<NSObjectInstance>();
    instance->className = name;
    instance->object = object;
    auto has = [&value](const char* method) {
      return value.property(QLatin1String(method)).isCallable();
    };
    if (has("applicationDidFinishLaunching") ||
        has("applicationShouldHandleReopenHasVisibleWindows")) {
      instance->applicationDelegate = object;
    }
    if (has("numberOfRowsInTableView") && has("tableViewObjectValueForTableColumnRow")) {
      instance->tableViewDataSource = object;
    }
    state->callMethod(value, QStringLiteral("init"), {});
    return instance;
  };

  state_.prototypes[name] = prototype;
  state_.registry.registerClass(std::move(description));
}

void NSScriptHost::log(const QString& text) { NSLog(fromQtText(text)); }

QJSValue NSScriptHost::defaultsObjectForKey(const QString& key) {
  return cfToScriptValue(*state_.engine,
                         NSUserDefaults::standardUserDefaults().objectForKey(fromQtText(key)));
}

void NSScriptHost::defaultsSetObjectForKey(const QJSValue& value, const QString& key) {
  std::string error;
  CFTypeRef converted = scriptValueToCF(value, &error);
  if (!error.empty()) {
    state_.engine->throwError(QJSValue::TypeError,
                              QString::fromStdString("setObjectForKey: " + error));
    return;
  }
  NSUserDefaults::standardUserDefaults().setValueForKey(converted, fromQtText(key));
}

bool NSScriptHost::openURL(const QString& text) {
  CFURLRef url = CFURL::URLWithString(text.toStdString());
  if (!url) {
    report("openURL: not an absolute URL: " + text.toStdString());
    return false;
  }
  return NSWorkspace::sharedWorkspace().openURL(url);
}

double NSScriptHost::runAlert(const QJSValue& options) {
  NSAlert alert;
  QString style = options.property(QStringLiteral("style")).toString();
  alert.setAlertStyle(style == QLatin1String("critical")        ? NSCriticalAlertStyle
                      : style == QLatin1String("informational") ? NSInformationalAlertStyle
                                                                : NSWarningAlertStyle);
  auto textOf = [&options](const char* key) {
    QJSValue value = options.property(QLatin1String(key));
    return value.isUndefined() || value.isNull() ? std::u16string() : fromQtText(value.toString());
  };
  alert.setMessageText(textOf("messageText"));
  alert.setInformativeText(textOf("informativeText"));
  QJSValue buttons = options.property(QStringLiteral("buttons"));
  const quint32 count = buttons.isArray() ? buttons.property(QStringLiteral("length")).toUInt() : 0;
  for (quint32 i = 0; i < count; ++i)
    alert.addButtonWithTitle(fromQtText(buttons.property(i).toString()));
  return static_cast<double>(alert.runModal());
}

QJSValue NSScriptHost::bundleInfo() {
  if (!state_.bundle) return state_.engine->newObject();
  return cfToScriptValue(*state_.engine, state_.bundle->infoDictionary());
}

QJSValue NSScriptHost::bundlePath() {
  if (!state_.bundle) return QJSValue(QJSValue::NullValue);
  return QJSValue(QString::fromStdString(state_.bundle->bundlePath()));
}

QJSValue NSScriptHost::pathForResource(const QString& name, const QString& type) {
  std::string path =
      state_.bundle ? state_.bundle->pathForResource(fromQtText(name), fromQtText(type)) : "";
  return path.empty() ? QJSValue(QJSValue::NullValue) : QJSValue(QString::fromStdString(path));
}

QJSValue NSScriptHost::contentsOfResource(const QString& name, const QString& type) {
  QJSValue path = pathForResource(name, type);
  if (path.isNull()) return path;
  QFile file(path.toString());
  constexpr qint64 kLimit = 16 * 1024 * 1024;
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLimit) {
    report("contentsOfResource: cannot read " + path.toString().toStdString());
    return QJSValue(QJSValue::NullValue);
  }
  return QJSValue(QString::fromUtf8(file.readAll()));
}

double NSScriptHost::startTimer(const QJSValue& callback, double milliseconds, bool repeats) {
  if (!callback.isCallable()) {
    state_.engine->throwError(QJSValue::TypeError,
                              QStringLiteral("a timer needs a function to call"));
    return 0;
  }
  int id = nextTimer_++;
  auto* timer = new QTimer(this);
  timer->setSingleShot(!repeats);
  timer->setInterval(static_cast<int>(std::clamp(milliseconds, 0.0, 2.0e9)));
  connect(timer, &QTimer::timeout, this, [this, id] { fire(id); });
  timers_[id] = Timer{timer, callback};
  timer->start();
  return id;
}

void NSScriptHost::stopTimer(double id) {
  auto it = timers_.find(static_cast<int>(id));
  if (it == timers_.end()) return;
  it->second.timer->deleteLater();
  it->second.timer->stop();
  timers_.erase(it);
}

void NSScriptHost::fire(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  QJSValue callback = it->second.callback;
  if (!it->second.timer->isSingleShot()) {
    state_.callFunction(callback, QJSValue(), {}, QStringLiteral("timer"));
    return;
  }
  stopTimer(id);
  state_.callFunction(callback, QJSValue(), {}, QStringLiteral("timer"));
}

void NSScriptHost::terminate() { NSApp().terminate(nullptr); }

// --- The bridge.

NSScriptBridge& NSScriptBridge::sharedBridge() {
  // Never destroyed: the shared registry and the application refer to it until the process ends.
  // Its engine goes with the application object, which it needs; script values that outlive it
  // (the application's delegate) become undefined, which Qt allows.
  static NSScriptBridge* bridge = [] {
    auto* shared = new NSScriptBridge(NSClassRegistry::shared());
    qAddPostRoutine([] { sharedBridge().state_->engine.reset(); });
    return shared;
  }();
  return *bridge;
}

NSScriptBridge::NSScriptBridge(NSClassRegistry& registry)
    : state_(std::make_unique<State>(registry)) {}

NSScriptBridge::~NSScriptBridge() = default;

NSScriptLoadResult NSScriptBridge::loadScriptsOfBundle(const NSBundleRef& bundle) {
  NSScriptLoadResult result;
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
    NSApplicationAddPreInterfaceStep([state, bundle] { state->runScripts(bundle); });
    return result;
  }
  return state_->runScripts(bundle);
}

std::string NSScriptBridge::evaluate(const std::string& source, const std::string& fileName) {
  state_->ensureEngine();
  return state_->runFile(QString::fromStdString(source), fileName);
}

QJSEngine& NSScriptBridge::engine() { return state_->ensureEngine(); }
