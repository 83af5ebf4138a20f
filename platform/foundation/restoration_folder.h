// SPDX-License-Identifier: GPL-3.0-or-later
// Finding an application's restoration folder (its saved-state folder) from its bundle
// identifier, following links and one alias. Shared by the applications that keep their window
// state there and by the pane that empties and locks such folders, so both find the same one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/cftypes.h"
#include "foundation/file_manager.h"

namespace restoration_folder {

// "Saved Application State" in the user's Library folder, links not resolved.
CFURLRef userSavedStateFolder();

// The restoration folder of the application with this identifier: "<identifier>.savedState"
// in "Saved Application State" of the user's Library folder, else in that of the
// application's container, links and one alias followed. Absent when neither place holds an
// item of that name, and for an identifier that is not a single plain path component.
CFURLRef restoreFolderForApp(const CFStringRef& identifier);

// The URL with its symbolic links resolved and, when it then names an alias file, that alias's
// target; the alias file's own location when the target cannot be found. One alias at most:
// the target is not resolved further. Absent only for an absent URL.
CFURLRef URLByResolvingSymlinksAndAliases(const CFURLRef& url);

// The restoration folder at this path, opened, when it is one of the user's own: a folder
// "<name>.savedState" directly in "Saved Application State" of the user's Library folder, or
// "<id>.savedState" in that of the container "<id>", reached from the Library folder with no
// symbolic link (the Library folder's own path may hold links: it is the user's to choose).
// Absent, with the reason in *error, for anything else: whatever a link or an alias led the
// lookup to, a file, a folder elsewhere.
std::unique_ptr<OpenedFolder> openOwnFolder(const std::string& path, std::string* error);

// The restoration folder of the application with this identifier, opened as openOwnFolder opens
// it, in the lookup's two places and order: the first place when it holds any item, else the
// second. A place holding something other than a real folder (a link, an alias, a file) is
// refused, with the reason, and never followed. When neither place holds anything, absent with
// *missing set.
std::unique_ptr<OpenedFolder> openFolderForApp(const std::u16string& identifier, std::string* error,
                                               bool* missing);

// Makes the application's restoration folder in the first place (mode 0700), with "Saved
// Application State" when that is missing, each made inside the one before and never through a
// link, and opens it as openFolderForApp does. Absent, with the reason, when that fails.
std::unique_ptr<OpenedFolder> makeFolderForApp(const std::u16string& identifier,
                                               std::string* error);

// Whether the identifier can name a folder without reaching outside the saved-state folders:
// not empty, not "." or "..", no "/" and no NUL, and well-formed UTF-16 (so that the path
// holds exactly this identifier).
bool isUsableIdentifier(std::u16string_view identifier);

}  // namespace restoration_folder
