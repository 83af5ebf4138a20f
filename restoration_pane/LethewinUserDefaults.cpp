// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's preference store.
#include "LethewinUserDefaults.h"

#include "foundation/log.h"
#include "foundation/preferences.h"

// Both the read and the write below name this one constant, so changing the domain moves them
// together and leaves a list stored under the old domain unread.
const CFStringRef prefAppDomain = cf::stringFromUtf8(LETHEWIN_PREFERENCE_DOMAIN);

CFArrayRef LethewinUserDefaults::getArrayFromKey(const CFStringRef& key) {
  CFTypeRef value = CFPreferencesCopyAppValue(key, prefAppDomain);
  if (!value) return nullptr;
  CFArrayRef result;
  // The kind is checked before the cast because the store can hold a string or number here.
  if (CFGetTypeID(value) == CFArrayGetTypeID()) result = cf::as<CFArray>(value);
  CFRelease(value);
  return result;
}

std::string LethewinUserDefaults::setKeyFromArray(const CFStringRef& key, const CFArrayRef& array) {
  CFPreferencesSetAppValue(key, array, prefAppDomain);
  std::string failure;
  if (CFPreferencesSynchronize(prefAppDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost,
                               &failure)) {
    NSLog("wrote prefs");
    return {};
  }
  NSLog("could not write prefs: " + failure);
  return failure.empty() ? "the preferences could not be written" : failure;
}
