// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's standard folders: the user's Library folder, the system's preference-panes
// folders and sound folder, found in the platform layer's data folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum NSSearchPathDirectory : unsigned {
  NSLibraryDirectory = 5,
  NSPreferencePanesDirectory = 22,
};
enum NSSearchPathDomainMask : unsigned {
  NSUserDomainMask = 1,
  NSLocalDomainMask = 2,
  NSNetworkDomainMask = 4,
  NSSystemDomainMask = 8,
};

// The existing folders of that kind in the given domains, most specific first. The system
// domain's preference panes are those of platform_data::paneFolders().
std::vector<std::u16string> NSSearchPathForDirectoriesInDomains(unsigned directory,
                                                                unsigned domains, bool expandTilde);

namespace platform_data {

// The platform layer's data folders: that of the tree the running program belongs to (the
// installed tree under any prefix, or the build tree; install_layout::current()), then
// "deskcraft" in each XDG_DATA_DIRS folder.
std::vector<std::string> folders();
// The system's preference-pane folders: the installed tree's (or the build tree's), then
// "PreferencePanes" in each data folder.
std::vector<std::string> paneFolders();
// The folder of the system sounds: "Sounds" in the first data folder.
std::string systemSoundsFolder();
// The user's Library folder: ${XDG_DATA_HOME:-~/.local/share}/Library.
std::string userLibraryFolder();

// Replaces the data folders (tests that need a known set of panes or sounds); none restores
// the usual ones.
void setFoldersForTesting(std::optional<std::vector<std::string>> folders);

}  // namespace platform_data
