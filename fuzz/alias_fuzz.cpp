// SPDX-License-Identifier: GPL-3.0-or-later
// Alias and desktop-entry reader: any file content is examined, its bookmark data taken and
// resolved without a crash, and a resolved target is always an absolute local path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/url.h"
#include "fuzz_check.h"

namespace {

// One file in a private folder, rewritten for every input; removed when the fuzzer exits.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/deskcraft-fuzz-alias-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    folder = pattern;
    path = folder + "/entry.desktop";
  }
  ~Scratch() {
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
  }
  std::string folder, path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  {
    std::ofstream out(scratch.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CFURLRef url = CFURL::fileURLWithPath(scratch.path);
  std::optional<bool> alias = nsurl::isAliasFile(url);
  FUZZ_CHECK(alias);  // a regular file of ours can always be examined
  CFDataRef bookmark = nsurl::bookmarkDataWithContentsOfURL(url);
  if (bookmark) FUZZ_CHECK(*alias);
  bool stale = true;
  CFURLRef target = nsurl::URLByResolvingBookmarkData(bookmark, 0, nullptr, &stale);
  FUZZ_CHECK(!stale);
  if (target) {
    FUZZ_CHECK(target->isFileURL());
    FUZZ_CHECK(!target->path().empty() && target->path()[0] == '/');
    FUZZ_CHECK(target->path().find('\0') == std::string::npos);
  }
  return 0;
}
