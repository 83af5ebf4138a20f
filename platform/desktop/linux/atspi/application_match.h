// SPDX-License-Identifier: GPL-3.0-or-later
// Which installed application a running process is, by what the desktop tells of it, so that an
// application element's title can name the application the user chose among the installed ones.
// The core (matchingEntry, applicationTitle) is pure: it works on facts gathered beforehand
// (factsOfProcess) and on the installed desktop entries.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/linux/atspi/window_stack.h"
#include "foundation/desktop_entries.h"

namespace app_match {

// What one of the process's top-level windows says of its application.
using WindowIdentity = atspi_x11::WindowClass;

struct ProcessFacts {
  // The process's control group path (/user.slice/.../app-gnome-org.gnome.TextEditor-41.scope).
  std::string cgroup{};
  // GIO_LAUNCHED_DESKTOP_FILE of its environment, kept only when GIO_LAUNCHED_DESKTOP_FILE_PID
  // names the process itself (a child inherits both from the application that launched it).
  std::string launchedEntry{};
  std::vector<WindowIdentity> windows{};
  std::string executable{};  // /proc/<pid>/exe
  // For an interpreter running a script (its first argument names a file): the script's real
  // path, which then stands for the interpreter.
  std::string script{};
  // The command-line arguments after the executable, or after the script.
  std::vector<std::string> arguments{};
};

// The application IDs that a systemd unit of a launched application names, as desktops name
// them: app[-<launcher>]-<id>-<random>.scope, app[-<launcher>]-<id>[@<random>].service (the ID
// escaped as systemd escapes unit names), and gnome-launched-<id>.desktop-<pid>.scope. The
// readings with a launcher first; empty for any other unit.
std::vector<std::string> applicationIdsOfUnit(std::string_view unit);

// Name for an executable inside a bundle, <...>/Name.app/Contents/Linux/<program>; else absent.
std::optional<std::string> bundleNameOfExecutable(std::string_view executable);

// The desktop file ID of the entry that windows name, by the windows alone: their application ID,
// then their WM_CLASS against StartupWMClass, then against the ID (ignoring case). Absent when
// none names an installed entry.
std::optional<std::string> entryOfWindows(const std::vector<WindowIdentity>& windows,
                                          const std::vector<DesktopEntry>& entries);

// The desktop file ID of the installed entry the process was started from, the most reliable
// evidence first: the application unit its control group lies in; the entry its launcher named;
// the entry its windows name (entryOfWindows);
// its executable (or script) against the entries' Exec and TryExec programs, where the entry's
// arguments (field codes left out) must all be among the process's. Where entries tie, one that
// menus show wins, then the first in search order. Absent when nothing matches.
std::optional<std::string> matchingEntry(const ProcessFacts& facts,
                                         const std::vector<DesktopEntry>& entries);

// The title of the process's application element: the bundle's name for an executable in a
// bundle; else the entry that the window holding the focus names, when that is one of the
// process's windows (one process may show the windows of several entries, as an office suite
// does); else the process's matching entry. Absent when none is known (the element's own name
// stands then).
std::optional<std::string> applicationTitle(const ProcessFacts& facts,
                                            const WindowIdentity* focusedWindow,
                                            const std::vector<DesktopEntry>& entries);

// Reads the facts of a running process from /proc and, through the window stack's X
// connection, from its windows. Whatever cannot be read stays empty.
ProcessFacts factsOfProcess(pid_t pid, atspi_x11::WindowStack& windows);

}  // namespace app_match
