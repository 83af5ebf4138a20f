// SPDX-License-Identifier: GPL-3.0-or-later
// Restoration folder lookup: the platform's, which the applications that keep their window
// state use too, so that the pane acts on the very folder they write.
#include "NSURLAdditions.h"

#include "foundation/restoration_folder.h"

bool NSURLAdditions::isUsableIdentifier(std::u16string_view identifier) {
  return restoration_folder::isUsableIdentifier(identifier);
}

CFURLRef NSURLAdditions::URLByResolvingSymlinksAndAliases(const CFURLRef& url) {
  return restoration_folder::URLByResolvingSymlinksAndAliases(url);
}

CFURLRef NSURLAdditions::restoreFolderForApp(const CFStringRef& identifier) {
  return restoration_folder::restoreFolderForApp(identifier);
}
