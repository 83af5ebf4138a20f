// SPDX-License-Identifier: GPL-3.0-or-later
// The rich-text reader: any bytes end as a document, read as rich text or kept as plain text
// with a reason, and rich text never yields invalid UTF-16.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "appkit/rtf_reader.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Fonts and formats need an application object; it lives as long as the fuzzer.
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QTextDocument document;
  RichTextReadResult result = readRichText(bytes, document);
  FUZZ_CHECK(result.readAsRichText == result.problem.empty());
  QString text = document.toPlainText();
  if (result.readAsRichText) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i].isHighSurrogate()) {
        FUZZ_CHECK(i + 1 < text.size() && text[i + 1].isLowSurrogate());
        ++i;
      } else {
        FUZZ_CHECK(!text[i].isLowSurrogate());
      }
    }
  }
  return 0;
}
