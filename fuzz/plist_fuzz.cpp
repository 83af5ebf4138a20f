// SPDX-License-Identifier: GPL-3.0-or-later
// Property-list reader (XML and binary): no input crashes it, and whatever it reads writes out
// and reads back equal, so a settings file survives a round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/plist.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CFTypeRef value = plist::parse(bytes);
  if (!value) return 0;
  std::optional<std::string> xml = plist::toXml(value);
  FUZZ_CHECK(xml);
  CFTypeRef again = plist::parse(*xml);
  FUZZ_CHECK(again);
  // A real NaN is never equal to itself; its text is.
  if (xml->find("nan") == std::string::npos) FUZZ_CHECK(CFEqual(value, again));
  std::optional<std::string> xmlAgain = plist::toXml(again);
  FUZZ_CHECK(xmlAgain && *xmlAgain == *xml);
  return 0;
}
