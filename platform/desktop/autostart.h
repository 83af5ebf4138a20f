// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a program when the user logs in: its entry in the user's XDG autostart folder
// (${XDG_CONFIG_HOME:-~/.config}/autostart/<identifier>.desktop), which desktops read at login.
#pragma once

#include <filesystem>
#include <string>

namespace autostart {

struct Entry {
  std::string identifier;  // names the file: <identifier>.desktop
  std::string name;
  std::string comment;
  std::string icon;
  std::filesystem::path executable;  // absolute
};

// The user's autostart folder.
std::filesystem::path folder();
// The file of the program's entry in it.
std::filesystem::path entryFile(const std::string& identifier);

// Whether the session starts the program at login: its entry is a readable desktop entry of an
// application that is not hidden (the autostart way to turn an entry off) and not disabled by the
// key GNOME's settings write.
bool isEnabled(const std::string& identifier);

// Writes the entry (atomically, in place of any earlier one), with the program as TryExec so that
// a session skips the entry once the program is gone. Empty on success, else the reason.
std::string enable(const Entry& entry);
// Removes the entry; nothing to remove is no failure. Empty on success, else the reason.
std::string disable(const std::string& identifier);

// An Exec value that runs exactly this program: quoted, with the characters that the desktop
// entry rules reserve escaped, and with no field code.
std::string execValue(const std::filesystem::path& executable);

}  // namespace autostart
