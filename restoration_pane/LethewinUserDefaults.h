// SPDX-License-Identifier: GPL-3.0-or-later
// Lethewin's way into the preferences service: the managed-applications list lives under a key
// in the pane's own preference domain, for the current user and any host.
#pragma once

#include <string>

#include "foundation/cftypes.h"

// The pane's preference domain.
extern const CFStringRef prefAppDomain;

class LethewinUserDefaults {
 public:
  // The array stored under the key, or absent when the key is missing or holds another kind.
  // The elements come as they are stored, whatever their kind. Writes and logs nothing.
  static CFArrayRef getArrayFromKey(const CFStringRef& key);
  // Stores the array under the key and flushes the domain at once. Logs "wrote prefs" when the
  // flush succeeded, else a line naming the failure; after a failure the file keeps its previous
  // contents. Empty on success, else the failure, so that the pane can act on it.
  static std::string setKeyFromArray(const CFStringRef& key, const CFArrayRef& array);
};
