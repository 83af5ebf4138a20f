// SPDX-License-Identifier: GPL-3.0-or-later
// The file manager: standard folders as URLs, item attributes (POSIX permissions and the
// immutable flag), folder listings, removal, display names.
//
// The immutable flag is the Linux inode flag FS_IMMUTABLE_FL. Linux lets only a process with
// CAP_LINUX_IMMUTABLE change it, so when the change itself is refused (EPERM) the file manager
// asks the platform's helper program, which holds that capability and acts only on a folder
// named *.savedState that the calling user owns, reached with no symbolic link in its path. When
// the helper is missing or refuses, the change fails like any refused change.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cftypes.h"

// Attribute keys of setAttributes.
inline constexpr std::u16string_view NSFilePosixPermissions = u"NSFilePosixPermissions";
inline constexpr std::u16string_view NSFileImmutable = u"NSFileImmutable";

enum NSDirectoryEnumerationOptions : unsigned {
  NSDirectoryEnumerationSkipsSubdirectoryDescendants = 1u << 0,
  NSDirectoryEnumerationSkipsPackageDescendants = 1u << 1,
  NSDirectoryEnumerationSkipsHiddenFiles = 1u << 2,
};

class OpenedFolder;

class NSFileManager {
 public:
  static NSFileManager& defaultManager();

  // The folders of a kind in the given domains as file URLs. The Library folder of the user
  // domain is ${XDG_DATA_HOME:-~/.local/share}/Library, whether it exists yet or not; other
  // kinds are the existing folders that NSSearchPathForDirectoriesInDomains finds.
  std::vector<CFURLRef> URLsForDirectory(unsigned directory, unsigned domains) const;

  // Applies each attribute to the item at the path. The item's own last component is never
  // followed if it is a symbolic link. NSFilePosixPermissions takes a number from 0 to 07777;
  // NSFileImmutable a boolean (or number), on a folder or a regular file. When the immutable flag
  // is set and the permissions changed at once, the flag is cleared first and set last. Returns
  // whether every attribute was applied; *error (when given) names the first failure.
  bool setAttributes(const CFDictionaryRef& attributes, const std::string& path,
                     std::string* error = nullptr);

  // The URLs of a folder's immediate children, hidden ones included unless the options skip
  // them, sorted by name; absent when the folder cannot be listed. The property keys are
  // accepted for the platform's signature; no values are fetched in advance.
  CFArrayRef contentsOfDirectoryAtURL(const CFURLRef& url, const CFArrayRef& keys, unsigned options,
                                      std::string* error = nullptr);

  // Removes the item and, for a folder, everything inside it. A symbolic link is removed itself,
  // never what it points to, wherever it occurs in the tree. Nothing is taken out of a folder
  // whose own removal is bound to be refused (an immutable or append-only parent), so a refused
  // removal leaves the item whole rather than emptied.
  bool removeItemAtURL(const CFURLRef& url, std::string* error = nullptr);

  // The name to show the user for an item: its last path component, without the extension for a
  // bundle folder (Name.app, Name.prefPane); an application's desktop entry shows its Name,
  // localised. Empty for an empty path.
  std::u16string displayNameAtPath(const std::string& path) const;

  // The helper program that changes the immutable flag for an unprivileged owner: next to the
  // running executable, else in the platform's libexec folder (the build tree's when running from
  // the build tree). Empty when there is none.
  static std::string immutableHelperPath();
  // Replaces the lookup above: a path to use, or an empty string for "no helper"; none restores
  // the lookup.
  static void setImmutableHelperForTesting(std::optional<std::string> path);
};

// One folder opened once, its last path component not followed if it is a symbolic link, for a
// series of steps that must all act on that very folder: whatever is renamed or linked into its
// place meanwhile, every step below works on the descriptor opened here, never on the path.
class OpenedFolder {
 public:
  // Opens the folder at an absolute path. Absent, with the reason in *error, when the item is a
  // symbolic link, is not a folder, is missing or cannot be opened for reading.
  static std::unique_ptr<OpenedFolder> open(const std::string& path, std::string* error = nullptr);
  // Opens the folder base / components..., where base is a folder the caller trusts (its own
  // links are followed) and no component below it may be a symbolic link: each is opened
  // relative to the one before, never following one. Absent, with the reason in *error, when a
  // component is a link, not a folder, missing (then *missing is set) or cannot be opened. The
  // folder's path is base's real path followed by the components.
  static std::unique_ptr<OpenedFolder> openBelow(const std::string& base,
                                                 const std::vector<std::string>& components,
                                                 std::string* error = nullptr,
                                                 bool* missing = nullptr);
  ~OpenedFolder();
  OpenedFolder(const OpenedFolder&) = delete;
  OpenedFolder& operator=(const OpenedFolder&) = delete;

  // The path it was opened at, and that path's last component.
  const std::string& path() const noexcept { return path_; }
  std::string name() const;
  // The owner of the opened folder, as it was when it was opened.
  uid_t owner() const noexcept { return owner_; }
  // The descriptor every step uses, for steps of the caller's own (openat and the like on the
  // folder's children). It stays the folder's as long as this object lives.
  int descriptor() const noexcept { return fd_; }

  // Changes the permission bits (0 to 07777) of the folder itself.
  bool setPermissions(unsigned mode, std::string* error = nullptr);
  // The names of the folder's immediate children, sorted, hidden ones too unless the options
  // skip them (NSDirectoryEnumerationSkipsHiddenFiles); absent when the folder cannot be read.
  std::optional<std::vector<std::string>> childNames(unsigned options,
                                                     std::string* error = nullptr);
  // Removes one child and, for a folder, everything inside it. Links are removed themselves and
  // never followed; nothing on another file system or mount (a mount point, a bind mount) is
  // entered or removed, so what lies there survives and the removal reports it. The name is one
  // component: a slash, "." or ".." is refused.
  bool removeChild(const std::string& name, std::string* error = nullptr);
  // Sets or clears the immutable flag, through the helper program when the change itself is
  // refused for want of the capability. Afterwards the flag is read back from the descriptor, so
  // success means this folder's flag is as asked, whichever path the helper was given.
  bool setImmutable(bool on, std::string* error = nullptr);
  // The immutable flag of the folder; none when it cannot be read.
  std::optional<bool> isImmutable() const;

 private:
  OpenedFolder(int fd, std::string path);
  int fd_;
  std::string path_;
  uid_t owner_ = 0;
  dev_t device_ = 0;
  std::optional<unsigned long long> mount_;
};
