// SPDX-License-Identifier: GPL-3.0-or-later
// The lock and unlock procedures that Lethewin runs on a restoration folder. Locking sets the
// folder's permission bits, removes what it can of its contents and sets its immutable flag;
// unlocking clears the flag and nothing else. A step that the system refuses does not stop the
// later ones; afterwards the lock checks what it achieved and says what fell short.
//
// The lookup follows links and an alias wherever they point, so what it returns may be any item
// at all. Both procedures therefore act only on a real folder of the user's own restoration
// folders ("<identifier>.savedState" in "Saved Application State" of the user's Library folder
// or of a container there), reached from the Library folder with no link and owned by the user
// running the pane; for anything else they do nothing and log one line saying why. Every step
// works on the one descriptor opened then, and removal stays on the folder's own file system and
// never follows a link.
#pragma once

#include <string>

#include "foundation/cftypes.h"

class LethewinFolderLock {
 public:
  // The permission bits the lock gives the folder: 444 as a decimal number, which is octal 0674
  // (owner read and write, group everything, others read). The owner thereby loses search
  // permission on the folder, so an unprivileged owner's removals fail; that is intended.
  static constexpr unsigned kLockedPermissions = 444;

  // What a folder is, as read now: locked (a folder of the user's own whose immutable flag is
  // set), not locked (anything else at that place), or no saved state yet (no folder at all).
  enum class State { noSavedState, notLocked, locked };
  static State stateOfFolder(const CFURLRef& folder);

  // In this order: permissions, listing (hidden children too), removal of each child in the
  // order listed, immutable flag. Then checks what that achieved: the flag set, the permissions
  // as set, and no child left, or only children their unprivileged owner can no longer reach
  // (the permissions take the owner's search right, so the owner's own removals fail and the
  // application cannot read them either). Empty when it all holds; otherwise the reason it fell
  // short, and what
  // this lock changed of the folder's flag and permissions is put back, so that a folder that is
  // not locked is not left half locked (what was removed stays removed). An absent folder is
  // left alone and reported as such.
  static std::string lockFolder(const CFURLRef& folder);
  // Clears the immutable flag; the permission bits stay as the lock left them and nothing that
  // the lock removed comes back. An absent folder is left alone.
  static void unlockFolder(const CFURLRef& folder);
};
