// SPDX-License-Identifier: GPL-3.0-or-later
// How the workspace opens bundles itself: a pane bundle in the settings host, and, for the
// desktop's own launching alone, an application bundle by starting its executable. Everything
// else goes to the desktop's opener.
#pragma once

#include <optional>
#include <string>

#include "foundation/cftypes.h"

namespace workspace_bundles {

// Whether the URL was a local pane bundle that was handed to the settings host (true) or could
// not be (false); none when the URL is not a local pane bundle, for the desktop's opener.
std::optional<bool> openPaneBundle(const CFURLRef& url);
// Starts the executable of the application bundle at the path; false, logged, when it names
// none that exists or it cannot be started.
bool launchApplication(const std::string& bundlePath);

// The settings host's bundle: the build tree's when the running program lies in the build tree,
// else the installed one.
std::string preferencesHostBundlePath();
// The executable inside an application bundle (Contents/Linux/<CFBundleExecutable>); empty when
// the bundle names none that exists.
std::string bundleExecutablePath(const std::string& bundlePath);

}  // namespace workspace_bundles
