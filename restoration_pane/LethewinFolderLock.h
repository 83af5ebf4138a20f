// The lock and unlock procedures that Lethewin runs on a restoration folder. Locking sets the
// folder's permission bits, removes what it can of its contents and sets its immutable flag;
// unlocking clears the flag and nothing else. A step that the system refuses is skipped and the
// later steps still run; nothing is reported.
//
// The lookup follows links and an alias wherever they point, so what it returns may be any item
// at all. Both procedures therefore act only on a real folder (not a link) named
// "<identifier>.savedState" and owned by the user running the pane; for anything else they do
// nothing and log one line saying why. Every step works on the one descriptor opened then, and
// removal stays on the folder's own file system and never follows a link.
#pragma once

#include "foundation/cftypes.h"

class LethewinFolderLock {
 public:
  // The permission bits the lock gives the folder: 444 as a decimal number, which is octal 0674
  // (owner read and write, group everything, others read). The owner thereby loses search
  // permission on the folder, so an unprivileged owner's removals fail; that is intended.
  static constexpr unsigned kLockedPermissions = 444;

  // In this order: permissions, listing (hidden children too), removal of each child in the
  // order listed, immutable flag. An absent folder is left alone.
  static void lockFolder(const CFURLRef& folder);
  // Clears the immutable flag; the permission bits stay as the lock left them and nothing that
  // the lock removed comes back. An absent folder is left alone.
  static void unlockFolder(const CFURLRef& folder);
};
