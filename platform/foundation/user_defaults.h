// SPDX-License-Identifier: GPL-3.0-or-later
// A program's standard user defaults: one property-list file per program under the user's
// configuration folder, written atomically on every change.
#pragma once

#include <memory>
#include <string>

#include "foundation/cftypes.h"
#include "foundation/plist_store.h"

class NSUserDefaults {
 public:
  // The defaults of the running program. Their domain is set once at start-up (the bundle
  // identifier); until then it is the executable's file name.
  static NSUserDefaults& standardUserDefaults();
  static void setStandardDomain(const std::string& domain);

  explicit NSUserDefaults(const std::string& domain);

  CFTypeRef objectForKey(const std::u16string& key);
  // The array under the key; absent when the key is missing or holds another kind.
  CFArrayRef arrayForKey(const std::u16string& key);
  CFStringRef stringForKey(const std::u16string& key);
  // Stores the value (absent removes the key) and writes the file at once. A failed write is
  // reported on standard error and in the system log; the value stays set in memory, except one
  // that would make the file larger than a settings file may be, which is dropped.
  void setValueForKey(CFTypeRef value, const std::u16string& key);
  // The failure of the last write, or empty when it succeeded.
  const std::string& lastWriteError() const noexcept { return lastWriteError_; }

  const std::filesystem::path& file() const noexcept { return store_.file(); }

 private:
  PlistStore store_;
  std::string lastWriteError_;
};
