// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions between script values and the platform's value model (user defaults, Info.plist).
#pragma once

#include <QJSValue>
#include <string>

#include "foundation/cftypes.h"

class QJSEngine;

// A string, number, boolean, array or plain object becomes the matching value; null and
// undefined become absent. Anything else (a function, a cycle, nesting deeper than 32) is refused
// with a reason in *error.
CFTypeRef scriptValueToCF(const QJSValue& value, std::string* error);
// Data becomes an ArrayBuffer, a URL its text; kinds scripts have no use for become null.
QJSValue cfToScriptValue(QJSEngine& engine, const CFTypeRef& value);
