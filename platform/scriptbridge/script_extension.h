// SPDX-License-Identifier: GPL-3.0-or-later
// How a shared library of ours adds to what scripts see, without the program calling it: the
// library exports this C function, and each bridge calls it in every loaded library that has it,
// once per bundle, before that bundle's scripts run.
#pragma once

#include <QJSValue>
#include <QVariantMap>

class QJSEngine;

// What the bridge lends an extension.
struct ScriptBridgeServices {
  // Calls a script function (with an undefined receiver) as the bridge calls script methods: an
  // exception is reported with its file and line, and the call gives undefined.
  QJSValue (*call)(void* context, const QJSValue& function, const QJSValueList& arguments);
  // Writes one line (UTF-8) to the system log, as the bridge's own reports go.
  void (*log)(void* context, const char* line);
  void* context;
};

// bundlePath: the bundle whose scripts are about to run; info: its Info.plist as Qt values.
extern "C" using ScriptBridgeExtensionHook =
    void(QJSEngine * engine, const char* bundlePath, const QVariantMap* info,
         const ScriptBridgeServices* services);

inline constexpr char kScriptBridgeExtensionSymbol[] = "NSScriptBridgeInstallExtension";
