// SPDX-License-Identifier: GPL-3.0-or-later
// The user's standard folders (XDG base directories) and small file helpers shared by the stores.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace paths {

// The user's home folder: $HOME, else the password database.
std::filesystem::path homeFolder();
// ${XDG_CONFIG_HOME:-~/.config}; a relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
std::filesystem::path configHome();
// ${XDG_DATA_HOME:-~/.local/share}, with the same rule.
std::filesystem::path dataHome();
// The absolute folders of XDG_DATA_DIRS in order (/usr/local/share, /usr/share when it is unset or
// empty), read afresh; relative and empty items are skipped, as the XDG rules say.
std::vector<std::filesystem::path> dataDirs();
// The absolute path of the running executable.
std::filesystem::path executablePath();

// Writes bytes to a file so that the old file stays whole if anything fails: a temporary file in
// the same folder (<name>.tmp.XXXXXX, mode 0600), fsync, rename over the target, fsync of the
// folder. Creates missing parent
// folders (mode 0700). Returns an empty string on success, else a text naming the failure.
std::string writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace paths
