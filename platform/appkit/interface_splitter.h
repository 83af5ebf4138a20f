// SPDX-License-Identifier: GPL-3.0-or-later
// The first reading of an interface file, before Qt's loader sees it: checks the root and the
// nesting depth, takes out the <objects> element and lists the widget classes the file names.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace interface_file {

// Deeper files are refused unread by Qt: its loader recurses once per element (50,000 nested
// widgets overflowed the stack) and slows down sharply long before that. A widget inside a
// layout takes three levels (widget, layout, item), so this still allows about 80 nested widgets,
// far more than any window needs.
constexpr int kMaxElementDepth = 256;

struct ObjectEntry {
  std::string className;
  std::string name;
  qint64 line = 0;
};

struct Parts {
  // The file without its <objects> element, for QUiLoader.
  QByteArray ui;
  std::vector<ObjectEntry> objects;
  // The class of every <widget>, with its line.
  std::vector<std::pair<QString, qint64>> widgetClasses;
};

// False when the file cannot be handed to Qt at all (not an interface file, malformed, nested too
// deep); problems gets every problem found, also when the split succeeds.
bool split(const QByteArray& bytes, Parts* parts, std::vector<std::string>* problems);

}  // namespace interface_file
