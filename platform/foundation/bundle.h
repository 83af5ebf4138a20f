// SPDX-License-Identifier: GPL-3.0-or-later
// Bundles: a folder Name.app (or Name.prefPane, ...) holding Contents/Info.plist, the bundle's
// information property list (XML or binary), with Contents/Linux/ for its code and
// Contents/Resources/ for its resources. An installed application of the Linux desktop, a
// desktop entry file <id>.desktop, is a bundle too: its information list is made from the entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/cftypes.h"

class NSBundle;
using BundleRef = std::shared_ptr<const NSBundle>;

class NSBundle {
 public:
  // The bundle at a folder, or absent when the path is not a folder. A folder without a readable
  // information list is still a bundle, one with an empty information dictionary. A desktop entry
  // of an application (desktop_entries::applicationAtPath) gives a bundle whose information list
  // holds CFBundleIdentifier (the desktop file ID), CFBundleName (Name), CFBundleDisplayName
  // (Name, localised), CFBundleExecutable (the program Exec runs) and CFBundleIconFile (Icon).
  static BundleRef bundleWithPath(const std::string& path);
  static BundleRef bundleWithURL(const CFURLRef& url);
  // The application bundle whose CFBundleIdentifier equals the identifier exactly, searched
  // afresh in applicationFolders() in their order, each folder's bundles and those of its plain
  // subfolders (one level, as in Applications/Utilities); when no bundle has it, the installed
  // desktop entry with that desktop file ID. Absent when none has it.
  static BundleRef bundleWithIdentifier(const std::u16string& identifier);
  // ~/Applications, /Applications, "applications" in each XDG_DATA_DIRS folder, then the folder
  // the running program was installed in (the one holding its own bundle when it runs from one),
  // then the applications' folder of the installed tree it belongs to.
  static std::vector<std::string> applicationFolders();

  const std::string& bundlePath() const noexcept { return path_; }
  // Whether this is an installed application's desktop entry rather than a bundle folder.
  bool isDesktopEntry() const noexcept { return desktopEntry_; }
  CFURLRef bundleURL() const { return CFURL::fileURLWithPath(path_); }
  // Never absent; empty when Contents/Info.plist is missing or is not a dictionary.
  const CFDictionaryRef& infoDictionary() const noexcept { return info_; }
  CFTypeRef objectForInfoDictionaryKey(const std::u16string& key) const {
    return info_->valueForKey(key);
  }
  // CFBundleIdentifier and CFBundleVersion when they are strings, else absent.
  CFStringRef bundleIdentifier() const;
  CFStringRef version() const;
  // Contents/Resources/name.type (or name alone when type is empty) when that file exists, else
  // empty. A name or type that is not a single plain component finds nothing.
  std::string pathForResource(const std::u16string& name, const std::u16string& type) const;

  NSBundle(std::string path, CFDictionaryRef info, bool desktopEntry = false)
      : path_(std::move(path)), info_(std::move(info)), desktopEntry_(desktopEntry) {}

 private:
  std::string path_;
  CFDictionaryRef info_;
  bool desktopEntry_ = false;
};
