// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion between the platform's UTF-16 texts and Qt's strings (both UTF-16).
#pragma once

#include <QString>
#include <string>

inline QString qtText(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

inline std::u16string fromQtText(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<std::size_t>(text.size()));
}
