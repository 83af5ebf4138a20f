// SPDX-License-Identifier: GPL-3.0-or-later
// Operations of the platform's URL class on file URLs: appending components, resolving symbolic
// links, reachability, and alias files with their bookmark data.
//
// An alias file here is a freedesktop desktop entry of Type=Link, recognised by its content
// whatever its name. Its bookmark data is the entry's URL; it resolves only to a local file://
// URL (empty host or "localhost") whose target exists, so resolving never mounts anything and
// never asks the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/cftypes.h"

enum NSURLBookmarkResolutionOptions : unsigned {
  NSURLBookmarkResolutionWithoutUI = 1u << 8,
  NSURLBookmarkResolutionWithoutMounting = 1u << 9,
};

namespace nsurl {

// The URL with one component appended, with exactly one slash between. The component is taken
// as it is: a slash inside it makes more than one component, so callers that build a path from
// text they did not write check that text first. Absent for an absent URL.
CFURLRef URLByAppendingPathComponent(const CFURLRef& url, std::u16string_view component);

// The same location with every symbolic link in its path resolved, "." and ".." removed. Whatever
// of the path does not exist is kept as it is. A path whose links loop, or that needs more
// than 40 links, comes back unchanged. Non-file URLs come back unchanged.
CFURLRef URLByResolvingSymlinksInPath(const CFURLRef& url);

// True when an item exists at the file URL's location (links followed). On false, *error (when
// given) names the reason.
bool checkResourceIsReachable(const CFURLRef& url, std::string* error = nullptr);

// The value of the "is alias file" resource key: none when the item cannot be examined (missing,
// unreadable), else whether it is an alias file. A symbolic link is examined itself, and is not
// one.
std::optional<bool> isAliasFile(const CFURLRef& url);

// The bookmark data stored in an alias file, or absent when the item is not an alias file.
CFDataRef bookmarkDataWithContentsOfURL(const CFURLRef& url);

// The target of bookmark data, or absent when it does not name an existing local item. The
// options and the base URL are accepted for the platform's signature; nothing here can ask or
// mount, and the data is never relative. *isStale, when given, is set to false.
CFURLRef URLByResolvingBookmarkData(const CFDataRef& data, unsigned options,
                                    const CFURLRef& relativeTo, bool* isStale);

}  // namespace nsurl
