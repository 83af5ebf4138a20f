// SPDX-License-Identifier: GPL-3.0-or-later
// The exit statuses of the immutable-flag helper program, shared by the helper, the file manager
// that runs it and their tests, so that a status means the same thing to all of them.
#pragma once

namespace immutable_helper {

enum Status : int {
  kDone = 0,           // the flag is as asked
  kFailed = 1,         // the change itself failed (no capability, a file system without the flag)
  kUsage = 2,          // not "set" or "clear", not one absolute path, or a "." or ".." component
  kNotSavedState = 3,  // the name does not end in ".savedState"
  kLink = 4,           // a component of the path is a symbolic link
  kNotDirectory = 5,   // a component of the path is not a directory
  kNotOwner = 6,       // the folder is not owned by the calling user
  kCannotOpen = 7,     // a component is missing or cannot be opened
  kOutsideSavedState = 8,  // not in the calling user's own saved-state folders
};

}  // namespace immutable_helper
