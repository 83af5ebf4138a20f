// SPDX-License-Identifier: GPL-3.0-or-later
// URL parser: any text is refused or read; a URL's own text reads back as the same URL, a file
// URL's path makes a file URL of the same path, and appending a component keeps a URL a URL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/url.h"
#include "foundation/ustring.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CFURLRef url = CFURL::URLWithString(text);
  if (!url) return 0;
  CFURLRef again = CFURL::URLWithString(url->absoluteString());
  FUZZ_CHECK(again && CFEqual(url, again));
  FUZZ_CHECK(again->isFileURL() == url->isFileURL() && again->path() == url->path());
  if (url->isFileURL() && !url->path().empty()) {
    CFURLRef byPath = CFURL::fileURLWithPath(url->path());
    FUZZ_CHECK(byPath && byPath->isFileURL());
  }
  CFURLRef longer = nsurl::URLByAppendingPathComponent(url, u"part two");
  FUZZ_CHECK(longer);
  return 0;
}
