// SPDX-License-Identifier: GPL-3.0-or-later
// Lethewin's additions to the URL class: finding an application's restoration folder (its
// saved-state folder) from its bundle identifier, and following links and one alias.
#pragma once

#include <string_view>

#include "foundation/cftypes.h"

class NSURLAdditions {
 public:
  // The restoration folder of the application with this identifier: "<identifier>.savedState"
  // in "Saved Application State" of the user's Library folder, else in that of the
  // application's container, links and one alias followed. Absent when neither place holds an
  // item of that name, and for an identifier that is not a single plain path component.
  static CFURLRef restoreFolderForApp(const CFStringRef& identifier);

  // The URL with its symbolic links resolved and, when it then names an alias file, that alias's
  // target; the alias file's own location when the target cannot be found. One alias at most:
  // the target is not resolved further. Absent only for an absent URL.
  static CFURLRef URLByResolvingSymlinksAndAliases(const CFURLRef& url);

  // Whether the identifier can name a folder without reaching outside the saved-state folders:
  // not empty, not "." or "..", no "/" and no NUL, and well-formed UTF-16 (so that the path
  // holds exactly this identifier).
  static bool isUsableIdentifier(std::u16string_view identifier);
};
