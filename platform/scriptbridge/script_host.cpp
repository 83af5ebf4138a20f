// SPDX-License-Identifier: GPL-3.0-or-later
// The host: the native side of the globals that scripts see, from defineClass to timers.
#include <QFile>
#include <QJSValueIterator>
#include <QTimer>
#include <QUrl>
#include <filesystem>

#include "appkit/alert.h"
#include "appkit/application_main.h"
#include "appkit/workspace.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"
#include "scriptbridge/script_bridge_p.h"
#include "scriptbridge/script_values.h"

using script_bridge::report;
using script_bridge::ScriptObject;
using script_bridge::scriptObjectOf;

void ScriptHost::defineClass(const QJSValue& nameValue, const QJSValue& superclassValue,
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
  ClassDescription description;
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

  ScriptBridge::State* state = &state_;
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
        {method.toStdString() + ":", [state, method](ObjectInstance& self, QObject* sender) {
           if (!state->engine) return;
           state->callMethod(scriptObjectOf(self).value(), method,
                             {ScriptWidget::wrap(*state->engine, sender)});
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
         [state, outlet](ObjectInstance& self, const OutletValue& value) {
           if (!state->engine) return;
           QJSValue connected(QJSValue::NullValue);
           if (value.qobject) {
             connected = ScriptWidget::wrap(*state->engine, value.qobject);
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
  description.create = [state, name]() -> ObjectRef {
    if (!state->engine) return nullptr;
    QJSValue value = state->engine->newObject();
    value.setPrototype(state->prototypes[name]);
    auto object = std::make_shared<ScriptObject>(*state, value);
    auto instance = std::make_shared<ObjectInstance>();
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

void ScriptHost::log(const QString& text) { NSLog(fromQtText(text)); }

QJSValue ScriptHost::defaultsObjectForKey(const QString& key) {
  return cfToScriptValue(*state_.engine,
                         NSUserDefaults::standardUserDefaults().objectForKey(fromQtText(key)));
}

bool ScriptHost::defaultsSetObjectForKey(const QJSValue& value, const QString& key) {
  std::string error;
  CFTypeRef converted = scriptValueToCF(value, &error);
  if (!error.empty()) {
    state_.engine->throwError(QJSValue::TypeError,
                              QString::fromStdString("setObjectForKey: " + error));
    return false;
  }
  // The defaults log why a write failed; the script learns that it did.
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setValueForKey(converted, fromQtText(key));
  return defaults.lastWriteError().empty();
}

bool ScriptHost::openURL(const QString& text) {
  CFURLRef url = CFURL::URLWithString(text.toStdString());
  if (!url) {
    report("openURL: not an absolute URL: " + text.toStdString());
    return false;
  }
  return NSWorkspace::sharedWorkspace().openURL(url);
}

double ScriptHost::runAlert(const QJSValue& options) {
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

QJSValue ScriptHost::bundleInfo() {
  if (!state_.bundle) return state_.engine->newObject();
  return cfToScriptValue(*state_.engine, state_.bundle->infoDictionary());
}

QJSValue ScriptHost::bundlePath() {
  if (!state_.bundle) return QJSValue(QJSValue::NullValue);
  return QJSValue(QString::fromStdString(state_.bundle->bundlePath()));
}

QJSValue ScriptHost::pathForResource(const QString& name, const QString& type) {
  std::string path =
      state_.bundle ? state_.bundle->pathForResource(fromQtText(name), fromQtText(type)) : "";
  return path.empty() ? QJSValue(QJSValue::NullValue) : QJSValue(QString::fromStdString(path));
}

QJSValue ScriptHost::contentsOfResource(const QString& name, const QString& type) {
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

double ScriptHost::startTimer(const QJSValue& callback, double milliseconds, bool repeats) {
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

void ScriptHost::stopTimer(double id) {
  auto it = timers_.find(static_cast<int>(id));
  if (it == timers_.end()) return;
  it->second.timer->deleteLater();
  it->second.timer->stop();
  timers_.erase(it);
}

void ScriptHost::fire(int id) {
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

void ScriptHost::terminate() { NSApp().terminate(nullptr); }
