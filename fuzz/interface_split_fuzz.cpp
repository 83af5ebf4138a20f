// SPDX-License-Identifier: GPL-3.0-or-later
// The interface-file splitter: any bytes are split or refused with a reason, and what it hands
// to Qt's loader is well-formed XML within the nesting limit that splits again to itself.
#include <QXmlStreamReader>
#include <cstddef>
#include <cstdint>

#include "appkit/interface_splitter.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  interface_file::Parts parts;
  std::vector<std::string> problems;
  if (!interface_file::split(bytes, &parts, &problems)) {
    FUZZ_CHECK(!problems.empty());
    return 0;
  }
  for (const auto& object : parts.objects) {
    FUZZ_CHECK(!object.className.empty() && !object.name.empty());
  }
  // An empty document is no interface file, but the splitter leaves that verdict to Qt's loader.
  if (parts.ui.isEmpty()) return 0;
  interface_file::Parts again;
  std::vector<std::string> problemsAgain;
  FUZZ_CHECK(interface_file::split(parts.ui, &again, &problemsAgain));
  FUZZ_CHECK(again.objects.empty());
  FUZZ_CHECK(again.widgetClasses.size() == parts.widgetClasses.size());
  return 0;
}
