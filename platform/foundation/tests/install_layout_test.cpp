// SPDX-License-Identifier: GPL-3.0-or-later
// The installed tree's prefix, found from where a program of it lies.
#include "foundation/install_layout.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(InstallLayout, ThePrefixIsFoundFromEachKindOfInstalledProgram) {
  const std::string bundles = std::string(DESKCRAFT_INSTALL_LIBDIR) + "/deskcraft/";
  const std::string helpers = std::string(DESKCRAFT_INSTALL_LIBEXECDIR) + "/deskcraft/";
  const std::string programs = std::string(DESKCRAFT_INSTALL_BINDIR) + "/";
  struct Row {
    std::string executable;
    std::optional<std::string> prefix;
  };
  const Row rows[] = {
      {"/usr/" + bundles + "Quillbell.app/Contents/Linux/Quillbell", "/usr"},
      {"/opt/deskcraft/" + bundles + "Scriptshell.app/Contents/Linux/Scriptshell",
       "/opt/deskcraft"},
      {"/usr/local/" + helpers + "System Preferences.app/Contents/Linux/System Preferences",
       "/usr/local"},
      {"/tmp/stage/usr/" + helpers + "deskcraft-immutable-helper", "/tmp/stage/usr"},
      {"/usr/" + programs + "quillbell-inspect", "/usr"},
      // The nearest match wins: a tree staged inside another tree's folder is its own.
      {"/usr/" + bundles + "stage/usr/" + bundles + "Quillbell.app/Contents/Linux/Quillbell",
       "/usr/" + bundles + "stage/usr"},
      // Not installed: a bundle copied elsewhere, a program below the programs' folder, a
      // relative path.
      {"/home/me/Applications/Quillbell.app/Contents/Linux/Quillbell", std::nullopt},
      {"/usr/" + programs + "more/quillbell-inspect", std::nullopt},
      {"usr/" + programs + "quillbell-inspect", std::nullopt},
      {"/", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.executable);
    auto prefix = install_layout::prefixOf(row.executable);
    ASSERT_EQ(prefix.has_value(), row.prefix.has_value());
    if (prefix) {
      EXPECT_EQ(prefix->string(), *row.prefix);
    }
  }
}

TEST(InstallLayout, InstalledFoldersFollowTheFilesystemHierarchy) {
  install_layout::Folders folders = install_layout::installedFolders("/opt/x");
  EXPECT_EQ(folders.data.string(), "/opt/x/" DESKCRAFT_INSTALL_DATADIR "/deskcraft");
  EXPECT_EQ(folders.bundles.string(), "/opt/x/" DESKCRAFT_INSTALL_LIBDIR "/deskcraft");
  EXPECT_EQ(folders.panes.string(),
            "/opt/x/" DESKCRAFT_INSTALL_LIBDIR "/deskcraft/PreferencePanes");
  EXPECT_EQ(folders.helpers.string(), "/opt/x/" DESKCRAFT_INSTALL_LIBEXECDIR "/deskcraft");
}

}  // namespace
