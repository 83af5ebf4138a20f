// SPDX-License-Identifier: GPL-3.0-or-later
// Standard folder lookup.
#include "foundation/search_paths.h"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "foundation/install_layout.h"
#include "foundation/paths.h"
#include "foundation/ustring.h"

namespace platform_data {
namespace {

// Test replacement for the data folders, returned by reference so that setFoldersForTesting() can
// assign to it. No value means the usual lookup; an empty list is a replacement too and leaves no
// data folders.
std::optional<std::vector<std::string>>& override() {
  static std::optional<std::vector<std::string>> folders;
  return folders;
}

}  // namespace

std::vector<std::string> folders() {
  if (override()) return *override();
  std::vector<std::string> out;
  out.push_back(install_layout::current().data.string());
  for (const std::filesystem::path& dir : paths::dataDirs()) {
    std::string candidate = (dir / "deskcraft").lexically_normal();
    while (candidate.size() > 1 && candidate.back() == '/') candidate.pop_back();
    bool seen = false;
    for (const auto& f : out) seen = seen || f == candidate;
    if (!seen) out.push_back(candidate);
  }
  return out;
}

std::string systemSoundsFolder() {
  auto all = folders();
  // The list is empty only with an empty replacement, as the usual lookup starts with the tree's
  // own data folder. The fallback keeps front() off an empty vector.
  return all.empty() ? std::string("/nonexistent/Sounds") : all.front() + "/Sounds";
}

std::vector<std::string> paneFolders() {
  std::vector<std::string> out;
  auto add = [&](const std::filesystem::path& folder) {
    std::string candidate = folder.lexically_normal().string();
    for (const auto& f : out) {
      if (f == candidate) return;
    }
    out.push_back(std::move(candidate));
  };
  // The installed tree keeps its panes, which hold libraries, apart from its shared data.
  if (!override()) add(install_layout::current().panes);
  for (const auto& folder : folders()) add(std::filesystem::path(folder) / "PreferencePanes");
  return out;
}

std::string userLibraryFolder() { return (paths::dataHome() / "Library").string(); }

void setFoldersForTesting(std::optional<std::vector<std::string>> f) { override() = std::move(f); }

}  // namespace platform_data

std::vector<std::u16string> NSSearchPathForDirectoriesInDomains(unsigned directory,
                                                                unsigned domains,
                                                                bool /*expandTilde*/) {
  // Paths here are always absolute, so there is no tilde to expand.
  std::vector<std::u16string> out;
  std::error_code ec;
  auto addIfFolder = [&](const std::filesystem::path& p) {
    if (std::filesystem::is_directory(p, ec)) out.push_back(ustr::fromUtf8(p.string()));
  };
  if (directory == NSLibraryDirectory && (domains & NSUserDomainMask)) {
    out.push_back(ustr::fromUtf8(platform_data::userLibraryFolder()));
  }
  if (directory == NSPreferencePanesDirectory) {
    if (domains & NSUserDomainMask) {
      addIfFolder(std::filesystem::path(platform_data::userLibraryFolder()) / "PreferencePanes");
    }
    if (domains & NSSystemDomainMask) {
      for (const auto& folder : platform_data::paneFolders()) addIfFolder(folder);
    }
  }
  return out;
}
