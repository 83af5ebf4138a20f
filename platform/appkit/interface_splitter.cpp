// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting an interface file into what Qt's loader reads and what the platform makes itself.
// Every loop here is flat: the depth of the input never becomes depth of the stack.
#include "appkit/interface_splitter.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace interface_file {

bool split(const QByteArray& bytes, Parts* parts, std::vector<std::string>* problems) {
  QXmlStreamReader reader(bytes);
  QBuffer out(&parts->ui);
  out.open(QIODevice::WriteOnly);
  QXmlStreamWriter writer(&out);
  int depth = 0;
  bool sawObjects = false;
  while (!reader.atEnd()) {
    QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::Invalid) break;
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      if (depth > kMaxElementDepth) {
        problems->push_back("line " + std::to_string(reader.lineNumber()) +
                            ": elements nested deeper than " + std::to_string(kMaxElementDepth) +
                            " levels; the file is not loaded");
        return false;
      }
      if (depth == 1 && reader.name() != QLatin1String("ui")) {
        problems->push_back("not an interface file: the root element is <" +
                            reader.name().toString().toStdString() + ">");
        return false;
      }
      if (depth == 2 && reader.name() == QLatin1String("objects")) {
        if (sawObjects) problems->push_back("more than one <objects> element");
        sawObjects = true;
        while (reader.readNextStartElement()) {
          qint64 line = reader.lineNumber();
          if (reader.name() != QLatin1String("object")) {
            problems->push_back("line " + std::to_string(line) + ": unexpected <" +
                                reader.name().toString().toStdString() + "> in <objects>");
            reader.skipCurrentElement();
            continue;
          }
          ObjectEntry entry{
              reader.attributes().value(QLatin1String("class")).toString().toStdString(),
              reader.attributes().value(QLatin1String("name")).toString().toStdString(), line};
          if (entry.className.empty() || entry.name.empty()) {
            problems->push_back("line " + std::to_string(line) +
                                ": an <object> needs both a class and a name");
          } else {
            parts->objects.push_back(std::move(entry));
          }
          reader.skipCurrentElement();
        }
        --depth;
        continue;
      }
      if (reader.name() == QLatin1String("widget")) {
        parts->widgetClasses.emplace_back(
            reader.attributes().value(QLatin1String("class")).toString(), reader.lineNumber());
      }
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
    writer.writeCurrentToken(reader);
  }
  if (reader.hasError()) {
    problems->push_back("malformed interface file, line " + std::to_string(reader.lineNumber()) +
                        ": " + reader.errorString().toStdString());
    return false;
  }
  return true;
}

}  // namespace interface_file
