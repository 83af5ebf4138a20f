// How the workspace opens local bundles itself: a pane bundle in the settings host, an
// application bundle by starting its executable. Everything else goes to the desktop's opener.
#pragma once

#include <optional>
#include <string>

#include "foundation/cftypes.h"

namespace workspacebundles {

// Whether the URL was a local bundle that was opened (true) or could not be (false); none when
// the URL is not a local bundle, for the desktop's opener.
std::optional<bool> openLocalBundle(const CFURLRef& url);

// The settings host's bundle: the build tree's when the running program lies in the build tree,
// else the installed one.
std::string preferencesHostBundlePath();
// The executable inside an application bundle (Contents/Linux/<CFBundleExecutable>); empty when
// the bundle names none that exists.
std::string bundleExecutablePath(const std::string& bundlePath);

}  // namespace workspacebundles
