// SPDX-License-Identifier: GPL-3.0-or-later
// Where pane code may run from: the user's and the system's preference-panes folders, which of
// them holds a bundle once links and ".." are resolved, what a bundle says it is (read from its
// files, never loaded), and installing a bundle from elsewhere into the user's folder as a copy.
//
// A pane's library runs with the user's rights as soon as it is opened, so the host opens only
// what the system or the user put in a pane folder; anything else is installed first, on the
// user's word.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pane_folders {

enum class Origin { system, user };

struct Folder {
  std::string path;
  Origin origin = Origin::system;
};

// The system's pane folders (the installed or build tree's, then those of the data folders) that
// exist, each once, then the user's ${XDG_DATA_HOME:-~/.local/share}/Library/PreferencePanes
// (listed even before it exists, since installing makes it).
std::vector<Folder> folders();
std::string userFolder();

// What a pane bundle says of itself in Contents/Info.plist.
struct Description {
  std::string path;      // as given, without a trailing slash
  std::string resolved;  // every link and ".." resolved
  std::string name;      // CFBundleName, else the folder's display name
  std::string identifier;
  std::string library;  // CFBundleExecutable
};
// Reads the bundle at the path; none, with the reason, when it is no "*.prefPane" folder or its
// Info.plist names no library. Reads files only.
std::optional<Description> describe(const std::string& path, std::string* error);

// The folder that holds the bundle at the path as its direct child once links and ".." are
// resolved, and that resolved path (what to load, so that a link changed after the check cannot
// lead elsewhere); none for anything else (a subfolder, a link to a bundle elsewhere, a missing
// path).
std::optional<Folder> folderHolding(const std::string& path, std::string* resolvedPath = nullptr);

struct Pane {
  Description bundle;
  Origin origin = Origin::system;
};
// A user's pane that was left out: it has a system pane's name or identifier.
struct Refusal {
  Description pane;
  Description systemPane;
  std::string reason;  // "its identifier org.x is that of the system pane …"
};
struct Listing {
  std::vector<Pane> panes;  // system panes first, each folder's by name
  std::vector<Refusal> refused;
};
Listing list();

// The system pane whose name or identifier the pane shares (letter case and surrounding spaces
// aside), with the reason; none when it shares neither.
std::optional<Refusal> systemPaneClashingWith(const Description& pane, const Listing& listing);

// Copies the bundle into the user's pane folder under its own folder name: regular files and
// folders only (a link, pipe or device inside is refused by name), through a hidden temporary
// folder that takes the final name only once everything is written and synced, so that a
// failure (a full disk) leaves nothing behind. The path of the installed copy, or none with a
// reason for the user.
std::optional<std::string> installForUser(const Description& pane, std::string* error);

}  // namespace pane_folders
