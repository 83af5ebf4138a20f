// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the installed tree from the running executable.
#include "foundation/install_layout.h"

#include "foundation/paths.h"

namespace install_layout {
namespace {

// Turns the running executable's path into the folders that hold its data, panes and helpers.
// current() asks prefixOf() for a prefix, then either fills in the build tree's folders or hands
// the prefix to installedFolders(). The comparisons work on path text alone, so a folder returned
// here need not exist.
constexpr char kProject[] = "deskcraft";

bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// Compares whole components, so lib/deskcraft2 does not start with lib/deskcraft. Equal paths give
// false too: something must lie below start.
bool startsWith(const std::filesystem::path& path, const std::filesystem::path& start) {
  auto p = path.begin();
  for (const auto& component : start) {
    if (p == path.end() || *p != component) return false;
    ++p;
  }
  return p != path.end();
}

}  // namespace

std::optional<std::filesystem::path> prefixOf(const std::filesystem::path& executable) {
  if (!executable.is_absolute()) return std::nullopt;
  const std::filesystem::path programs = DESKCRAFT_INSTALL_BINDIR;
  const std::filesystem::path bundles = std::filesystem::path(DESKCRAFT_INSTALL_LIBDIR) / kProject;
  const std::filesystem::path helpers =
      std::filesystem::path(DESKCRAFT_INSTALL_LIBEXECDIR) / kProject;
  std::filesystem::path exe = executable.lexically_normal();
  // With programs in bin, /opt/dc/bin/tool fails at /opt/dc/bin, where the rest is just tool, and
  // matches at /opt/dc, where it is bin/tool. A program must lie directly in that folder, so
  // bin/sub/tool is not matched.
  for (std::filesystem::path folder = exe.parent_path();; folder = folder.parent_path()) {
    std::filesystem::path relative = exe.lexically_relative(folder);
    if (startsWith(relative, bundles) || startsWith(relative, helpers) ||
        (startsWith(relative, programs) && relative.parent_path() == programs)) {
      return folder;
    }
    // The root is its own parent, so without this stop the climb would never end.
    if (folder == folder.root_path() || folder.empty()) return std::nullopt;
  }
}

Folders installedFolders(const std::filesystem::path& prefix) {
  Folders folders;
  folders.data = prefix / DESKCRAFT_INSTALL_DATADIR / kProject;
  folders.bundles = prefix / DESKCRAFT_INSTALL_LIBDIR / kProject;
  folders.panes = folders.bundles / "PreferencePanes";
  folders.helpers = prefix / DESKCRAFT_INSTALL_LIBEXECDIR / kProject;
  return folders;
}

Folders current() {
  std::filesystem::path exe = paths::executablePath();
  std::optional<std::filesystem::path> prefix = prefixOf(exe);
  // The build tree's helper folder has the installed tree's shape; the build tree itself is no
  // installed prefix, but a tree installed inside it (a staged DESTDIR) is.
  bool inBuildTree = !exe.empty() && isInside(exe, DESKCRAFT_BUILD_ROOT);
  if (inBuildTree &&
      (!prefix || prefix->lexically_normal() ==
                      std::filesystem::path(DESKCRAFT_BUILD_ROOT).lexically_normal())) {
    Folders folders;
    folders.data = DESKCRAFT_DATA_BUILD_DIR;
    folders.panes = std::filesystem::path(DESKCRAFT_DATA_BUILD_DIR) / "PreferencePanes";
    folders.helpers = DESKCRAFT_LIBEXEC_BUILD_DIR;
    return folders;
  }
  return installedFolders(prefix ? *prefix : std::filesystem::path(DESKCRAFT_INSTALL_PREFIX));
}

}  // namespace install_layout
