// How a shared library of ours adds to what scripts see, without the program calling it: the
// library exports this C function, and each bridge calls it in every loaded library that has it,
// once per bundle, before that bundle's scripts run.
#pragma once

#include <QVariantMap>

class QJSEngine;

// bundlePath: the bundle whose scripts are about to run; info: its Info.plist as Qt values.
extern "C" using NSScriptBridgeExtensionHook =
    void(QJSEngine * engine, const char* bundlePath, const QVariantMap* info);

inline constexpr char kNSScriptBridgeExtensionSymbol[] = "NSScriptBridgeInstallExtension";
