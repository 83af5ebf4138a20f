// SPDX-License-Identifier: GPL-3.0-or-later
// The screen list's provider.
#include "appkit/screen.h"

namespace {

// A function-local static is built on first use, so callers need not care about the order of
// static initialization.
NSScreen::Provider& provider() {
  static NSScreen::Provider p;
  return p;
}

}  // namespace

std::vector<NSScreen> NSScreen::screens() {
  std::vector<NSScreen> out;
  // Without a provider the list is empty.
  if (auto& p = provider()) {
    for (const CGRect& frame : p()) out.emplace_back(frame);
  }
  return out;
}

void NSScreen::setProvider(Provider p) { provider() = std::move(p); }

NSScreen::Provider NSScreen::currentProvider() { return provider(); }
