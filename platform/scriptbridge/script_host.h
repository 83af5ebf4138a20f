// SPDX-License-Identifier: GPL-3.0-or-later
// The native side of the surface that scripts see (script_bridge.cpp wraps it in the documented
// global names; scripts never reach this object itself).
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <map>

#include "scriptbridge/script_bridge.h"

// Lets a script engine call native services through the invokable methods of one QObject: class
// definition, logging, defaults, alerts, bundle lookups and timers. It borrows the bridge's state
// by reference, so that state must outlive it. Its own table pairs each timer with the script
// function it was given.
class QTimer;

class ScriptHost final : public QObject {
  Q_OBJECT

 public:
  explicit ScriptHost(ScriptBridge::State& state) : state_(state) {}
  Q_INVOKABLE void defineClass(const QJSValue& name, const QJSValue& superclass,
                               const QJSValue& body);
  Q_INVOKABLE void log(const QString& text);
  Q_INVOKABLE QJSValue defaultsObjectForKey(const QString& key);
  Q_INVOKABLE bool defaultsSetObjectForKey(const QJSValue& value, const QString& key);
  Q_INVOKABLE bool openURL(const QString& text);
  Q_INVOKABLE double runAlert(const QJSValue& options);
  Q_INVOKABLE QJSValue bundleInfo();
  Q_INVOKABLE QJSValue bundlePath();
  Q_INVOKABLE QJSValue pathForResource(const QString& name, const QString& type);
  Q_INVOKABLE QJSValue contentsOfResource(const QString& name, const QString& type);
  Q_INVOKABLE double startTimer(const QJSValue& callback, double milliseconds, bool repeats);
  Q_INVOKABLE void stopTimer(double id);
  Q_INVOKABLE void terminate();

 private:
  // Holding the function as a QJSValue keeps the engine from collecting it while the entry exists.
  struct Timer {
    QTimer* timer = nullptr;
    QJSValue callback;
  };
  void fire(int id);

  ScriptBridge::State& state_;
  // Keyed by int, though scripts pass ids as doubles.
  std::map<int, Timer> timers_;
  int nextTimer_ = 1;
};
