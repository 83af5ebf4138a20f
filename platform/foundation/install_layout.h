// SPDX-License-Identifier: GPL-3.0-or-later
// Where the platform's own files are for the running program: the installed tree it belongs to,
// found from the executable's own path so that an install under any prefix (or staged under a
// DESTDIR) finds its files, or the build tree when it runs from there.
#pragma once

#include <filesystem>
#include <optional>

namespace install_layout {

// The folders of one tree: shared data (sounds), architecture-dependent bundles (applications
// and the system's preference panes) and helper programs (the settings host, the
// immutable-flag helper). The build tree has no bundles' folder: its bundles lie beside the
// programs' sources.
struct Folders {
  std::filesystem::path data;
  std::filesystem::path bundles;
  std::filesystem::path panes;
  std::filesystem::path helpers;
};

// The prefix of the installed tree that holds the executable: the nearest folder above it from
// which the executable lies in the installed programs' folder, the bundles' folder or the
// helpers' folder. None when the executable is in none of them.
std::optional<std::filesystem::path> prefixOf(const std::filesystem::path& executable);

// The folders of the installed tree under a prefix.
Folders installedFolders(const std::filesystem::path& prefix);

// The folders for the running program: the build tree's when it was built here and not
// installed, else those of the prefix it was installed under, else those of the prefix the build
// was configured for.
Folders current();

}  // namespace install_layout
