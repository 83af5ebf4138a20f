// SPDX-License-Identifier: GPL-3.0-or-later
// Text description of images.
#include "appkit/image.h"

#include <cstdio>

CFTypeID imageTypeID() noexcept {
  static const CFTypeID id = CFRegisterCustomTypeID();
  return id;
}

CFTypeID NSImage::typeID() const noexcept { return imageTypeID(); }

std::u16string NSImage::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  std::u16string out = u"<NSImage ";
  for (const char* c = address; *c; ++c) out.push_back(static_cast<char16_t>(*c));
  out += u": Name=" + name_ + u">";
  return out;
}
