// SPDX-License-Identifier: GPL-3.0-or-later
// Script values to and from the platform's value model.
#include "scriptbridge/script_values.h"

#include <QByteArray>
#include <QJSEngine>
#include <QJSValueIterator>
#include <cmath>

#include "appkit/qt_text.h"

namespace {

// Converts script values to platform values and back, recursing through arrays and objects in both
// directions. On the way in, a null result means either an absent value or a refusal; the error
// string tells them apart, so it must start empty and is tested after each nested call. On the way
// out nothing is refused.
constexpr int kMaxDepth = 32;

CFTypeRef convert(const QJSValue& value, int depth, std::string* error) {
  if (value.isNull() || value.isUndefined()) return nullptr;
  if (value.isString()) return cf::string(fromQtText(value.toString()));
  if (value.isBool()) return cf::boolean(value.toBool());
  if (value.isNumber()) {
    double number = value.toNumber();
    // Below 9.0e15, which is under 2^53, a whole double is exact, so it is stored as an integer: 3
    // becomes integer 3, while 2.5, 1e16 and NaN stay floating point.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15) {
      return cf::integer(static_cast<std::int64_t>(number));
    }
    return cf::number(number);
  }
  // Scalars have returned by now, so 32 nested arrays pass and a 33rd is refused. This also ends
  // the recursion on a cycle.
  if (depth >= kMaxDepth) {
    *error = "the value is nested more than " + std::to_string(kMaxDepth) + " deep";
    return nullptr;
  }
  if (value.isArray()) {
    std::vector<CFTypeRef> items;
    const auto length = value.property(QStringLiteral("length")).toUInt();
    for (quint32 i = 0; i < length; ++i) {
      QJSValue item = value.property(i);
      CFTypeRef converted = convert(item, depth + 1, error);
      if (!error->empty()) return nullptr;
      // Skipping the item would shift the later indexes, so [1, null] is refused as a whole.
      if (!converted) {
        *error = "an array item is null or undefined";
        return nullptr;
      }
      items.push_back(std::move(converted));
    }
    return cf::array(std::move(items));
  }
  // isObject is true for these special kinds too, so they must be ruled out before members are
  // copied.
  if (value.isObject() && !value.isCallable() && !value.isQObject() && !value.isDate() &&
      !value.isRegExp() && !value.isError()) {
    CFDictionary::Entries entries;
    QJSValueIterator it(value);
    while (it.hasNext()) {
      it.next();
      CFTypeRef converted = convert(it.value(), depth + 1, error);
      if (!error->empty()) return nullptr;
      // Absent members are left out: {a: null, b: 1} stores just b.
      if (converted) entries[fromQtText(it.name())] = std::move(converted);
    }
    return std::make_shared<const CFDictionary>(std::move(entries));
  }
  *error = "a " + std::string(value.isCallable() ? "function" : "value of this kind") +
           " cannot be stored";
  return nullptr;
}

}  // namespace

CFTypeRef scriptValueToCF(const QJSValue& value, std::string* error) {
  error->clear();
  return convert(value, 0, error);
}

QJSValue cfToScriptValue(QJSEngine& engine, const CFTypeRef& value) {
  switch (CFGetTypeID(value)) {
    case kCFStringTypeID:
      return QJSValue(qtText(cf::as<CFString>(value)->value()));
    case kCFNumberTypeID:
      return QJSValue(cf::as<CFNumber>(value)->doubleValue());
    case kCFBooleanTypeID:
      return QJSValue(cf::as<CFBoolean>(value)->value());
    case kCFURLTypeID:
      return QJSValue(QString::fromStdString(cf::as<CFURL>(value)->absoluteString()));
    case kCFDataTypeID: {
      const auto& bytes = cf::as<CFData>(value)->bytes();
      // This constructor copies the bytes, so the script's data does not depend on the CFData
      // staying alive.
      return engine.toScriptValue(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<qsizetype>(bytes.size())));
    }
    case kCFArrayTypeID: {
      auto array = cf::as<CFArray>(value);
      QJSValue result = engine.newArray(static_cast<quint32>(array->count()));
      quint32 index = 0;
      for (const CFTypeRef& item : array->items())
        result.setProperty(index++, cfToScriptValue(engine, item));
      return result;
    }
    case kCFDictionaryTypeID: {
      QJSValue result = engine.newObject();
      for (const auto& [key, item] : cf::as<CFDictionary>(value)->entries()) {
        result.setProperty(qtText(key), cfToScriptValue(engine, item));
      }
      return result;
    }
    default:
      return QJSValue(QJSValue::NullValue);
  }
}
