// SPDX-License-Identifier: GPL-3.0-or-later
// Installed applications as the Linux desktop knows them: freedesktop desktop entries
// <data dir>/applications/<id>.desktop, searched in XDG_DATA_HOME, then in XDG_DATA_DIRS, and read
// with GLib's GDesktopAppInfo. An application's identity is its desktop file ID.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DesktopEntry {
  std::string path;  // the entry's file
  // The desktop file ID without ".desktop" (org.gnome.TextEditor): the path below its
  // applications folder with "/" turned into "-", or the file's name for an entry that lies in
  // no applications folder.
  std::string id;
  std::u16string name;             // Name, localised for the user's language
  std::u16string unlocalizedName;  // Name as written, without a locale
  std::string icon;  // Icon: a theme icon name or an absolute image path; may be empty
  // Exec's program as found in PATH (as written when it is not found), past an "env" or a shell's
  // "-c" wrapper; a script that Exec gives to an interpreter stands for the interpreter.
  std::string executable;
  // The real paths of the executable above and of TryExec, those that exist.
  std::vector<std::string> programs;
  // Exec's arguments after the executable, without field codes (%U, %f, ...).
  std::vector<std::string> arguments;
  std::string startupWMClass;
  // Whether menus show it: not NoDisplay, and meant for the current desktop.
  bool shown = true;
};

namespace desktop_entries {

// ${XDG_DATA_HOME:-~/.local/share}/applications, then "applications" in each XDG_DATA_DIRS folder
// (/usr/local/share:/usr/share when unset), read afresh from the environment, without repeats.
std::vector<std::string> applicationFolders();

// Whether the path names a desktop entry file (its name ends in ".desktop"), by name alone.
bool hasDesktopEntryName(std::string_view path);

// The desktop file ID (without ".desktop") that an entry file at this path goes by: its path below
// the first applications folder that holds it, "/" turned into "-", else its name. By name alone.
std::string idOfEntryPath(const std::string& path);

// The application entry in that file: absent when the file cannot be read, is not of type
// Application, is Hidden (deleted), or its TryExec names no program.
std::optional<DesktopEntry> applicationAtPath(const std::string& path);

// Every installed application, NoDisplay ones included: the folders in order, each walked in name
// order; an ID found in an earlier folder masks the same ID later on, a Hidden entry included.
std::vector<DesktopEntry> installedApplications();

// The installed application with that desktop file ID (without ".desktop"), or absent.
std::optional<DesktopEntry> installedApplicationWithId(std::string_view id);

}  // namespace desktop_entries
