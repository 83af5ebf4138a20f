// SPDX-License-Identifier: GPL-3.0-or-later
// The program's opener, as its set of desktop services installed it.
#include "appkit/desktop_opener.h"

namespace {

std::shared_ptr<DesktopOpener>& installed() {
  static std::shared_ptr<DesktopOpener> opener;
  return opener;
}

}  // namespace

std::shared_ptr<DesktopOpener> DesktopOpener::shared() { return installed(); }
void DesktopOpener::setShared(std::shared_ptr<DesktopOpener> opener) {
  installed() = std::move(opener);
}
