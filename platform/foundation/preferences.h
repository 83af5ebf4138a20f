// SPDX-License-Identifier: GPL-3.0-or-later
// Preference domains of the current user for any host: one property-list file per domain,
// ${XDG_CONFIG_HOME:-~/.config}/<domain>.plist. Setting a value changes it in memory; a
// synchronize writes the domain atomically, so that a failed write leaves the old file whole.
#pragma once

#include <string>

#include "foundation/cftypes.h"

// The user and host names of the preferences service. Only the current user and any host are
// kept here; the names are compared by their text.
extern const CFStringRef kCFPreferencesCurrentUser;
extern const CFStringRef kCFPreferencesAnyUser;
extern const CFStringRef kCFPreferencesCurrentHost;
extern const CFStringRef kCFPreferencesAnyHost;

// A new reference to the value stored under the key in the domain (current user, any host), or
// absent when there is none. A domain name that is not a plain file name (empty, ".", "..", or
// holding "/" or NUL) has no values and is never turned into a path.
CFTypeRef CFPreferencesCopyAppValue(const CFStringRef& key, const CFStringRef& applicationID);

// Sets the value under the key in memory (absent removes the key); the domain keeps its own
// reference. It reaches the disk at the next synchronize.
void CFPreferencesSetAppValue(const CFStringRef& key, const CFTypeRef& value,
                              const CFStringRef& applicationID);

// Writes the domain's values to its file. Returns whether that succeeded; on failure *failure
// (when given) names the reason, the file keeps its previous contents and the values set stay in
// memory for the next synchronize. Values that would make the file larger than a settings file may
// be (8 MiB) are refused and dropped, so that what is stored can always be read back.
bool CFPreferencesSynchronize(const CFStringRef& applicationID, const CFStringRef& userName,
                              const CFStringRef& hostName, std::string* failure = nullptr);
