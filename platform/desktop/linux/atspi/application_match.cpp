// SPDX-License-Identifier: GPL-3.0-or-later
// Matching a running process to an installed desktop entry: the pure rules, then the gathering of
// a process's facts from /proc and its windows.
#include "desktop/linux/atspi/application_match.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "desktop/linux/atspi/window_stack.h"

namespace app_match {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string withoutSuffix(std::string text, std::string_view suffix) {
  if (endsWith(text, suffix) && text.size() > suffix.size())
    text.resize(text.size() - suffix.size());
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// systemd's unit name escaping: "\xNN" for a byte outside [A-Za-z0-9:_.].
std::string unescapeUnit(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out.push_back(static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3])));
      i += 3;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Of the entries that fit, one that menus show, then the first in search order.
template <class Fits>
const DesktopEntry* pick(const std::vector<DesktopEntry>& entries, Fits&& fits) {
  const DesktopEntry* found = nullptr;
  for (const DesktopEntry& entry : entries) {
    if (!fits(entry)) continue;
    if (!found || (entry.shown && !found->shown)) found = &entry;
    if (found->shown) break;
  }
  return found;
}

const DesktopEntry* withId(const std::vector<DesktopEntry>& entries, std::string_view id) {
  if (id.empty()) return nullptr;
  return pick(entries, [&](const DesktopEntry& entry) { return entry.id == id; });
}

std::optional<std::string> idOf(const DesktopEntry* entry) {
  if (!entry) return std::nullopt;
  return entry->id;
}

bool hasProgram(const DesktopEntry& entry, const std::string& program) {
  return !program.empty() &&
         std::find(entry.programs.begin(), entry.programs.end(), program) != entry.programs.end();
}

bool holdsArguments(const DesktopEntry& entry, const std::vector<std::string>& arguments) {
  return std::all_of(entry.arguments.begin(), entry.arguments.end(), [&](const std::string& a) {
    return std::find(arguments.begin(), arguments.end(), a) != arguments.end();
  });
}

// The entry of the program: among the entries that run it, the one whose arguments the process
// was given, the most of them winning; with none given, the program's only entry.
const DesktopEntry* byProgram(const ProcessFacts& facts, const std::vector<DesktopEntry>& entries,
                              const std::string& program) {
  const DesktopEntry* best = nullptr;
  std::set<std::string> runners;
  for (const DesktopEntry& entry : entries) {
    if (!hasProgram(entry, program)) continue;
    runners.insert(entry.id);
    if (!holdsArguments(entry, facts.arguments)) continue;
    if (!best || entry.arguments.size() > best->arguments.size() ||
        (entry.arguments.size() == best->arguments.size() && entry.shown && !best->shown)) {
      best = &entry;
    }
  }
  if (best) return best;
  if (runners.size() == 1) return withId(entries, *runners.begin());
  return nullptr;
}

}  // namespace

std::vector<std::string> applicationIdsOfUnit(std::string_view unit) {
  std::vector<std::string> ids;
  auto add = [&](std::string_view escaped) {
    std::string id = withoutSuffix(unescapeUnit(escaped), ".desktop");
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  if (startsWith(unit, "gnome-launched-") && endsWith(unit, ".scope")) {
    std::string_view rest = unit.substr(15, unit.size() - 15 - 6);
    std::size_t dash = rest.rfind('-');
    if (dash != std::string_view::npos && dash + 1 < rest.size() &&
        std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(dash) + 1, rest.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      add(rest.substr(0, dash));
    }
    return ids;
  }
  if (!startsWith(unit, "app-")) return ids;
  std::string_view rest;
  if (endsWith(unit, ".scope")) {
    rest = unit.substr(4, unit.size() - 4 - 6);
    std::size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos) return ids;  // a scope always ends in its random part
    rest = rest.substr(0, dash);
  } else if (endsWith(unit, ".service")) {
    rest = unit.substr(4, unit.size() - 4 - 8);
    rest = rest.substr(0, rest.find('@'));
  } else {
    return ids;
  }
  // The ID's own dashes are escaped, so a dash left separates the launcher from the ID; some
  // launchers do not escape, and then the whole rest may be the ID.
  std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) add(rest.substr(dash + 1));
  add(rest);
  return ids;
}

std::optional<std::string> bundleNameOfExecutable(std::string_view executable) {
  constexpr std::string_view kInside = ".app/Contents/Linux/";
  std::size_t at = executable.rfind(kInside);
  if (at == std::string_view::npos || at + kInside.size() >= executable.size()) return std::nullopt;
  std::size_t slash = executable.rfind('/', at);
  std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  if (start >= at) return std::nullopt;
  return std::string(executable.substr(start, at - start));
}

std::optional<std::string> entryOfWindows(const std::vector<WindowIdentity>& windows,
                                          const std::vector<DesktopEntry>& entries) {
  for (const WindowIdentity& window : windows) {
    if (auto id = idOf(withId(entries, withoutSuffix(window.applicationId, ".desktop")))) return id;
  }
  for (const WindowIdentity& window : windows) {
    if (auto id = idOf(pick(entries, [&](const DesktopEntry& entry) {
          return !entry.startupWMClass.empty() && (entry.startupWMClass == window.className ||
                                                   entry.startupWMClass == window.instance);
        }))) {
      return id;
    }
  }
  for (const WindowIdentity& window : windows) {
    if (auto id = idOf(pick(entries, [&](const DesktopEntry& entry) {
          return (!window.className.empty() && equalsIgnoringCase(entry.id, window.className)) ||
                 (!window.instance.empty() && equalsIgnoringCase(entry.id, window.instance));
        }))) {
      return id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> matchingEntry(const ProcessFacts& facts,
                                         const std::vector<DesktopEntry>& entries) {
  // The innermost unit is the process's own.
  std::string_view cgroup = facts.cgroup;
  while (!cgroup.empty()) {
    std::size_t slash = cgroup.rfind('/');
    std::string_view unit = slash == std::string_view::npos ? cgroup : cgroup.substr(slash + 1);
    for (const std::string& id : applicationIdsOfUnit(unit)) {
      if (const DesktopEntry* entry = withId(entries, id)) return entry->id;
    }
    cgroup = slash == std::string_view::npos ? std::string_view() : cgroup.substr(0, slash);
  }

  if (!facts.launchedEntry.empty()) {
    if (auto id = idOf(pick(entries, [&](const DesktopEntry& entry) {
          return entry.path == facts.launchedEntry;
        }))) {
      return id;
    }
  }

  if (auto id = entryOfWindows(facts.windows, entries)) return id;

  return idOf(byProgram(facts, entries, facts.script.empty() ? facts.executable : facts.script));
}

std::optional<std::string> applicationTitle(const ProcessFacts& facts,
                                            const WindowIdentity* focusedWindow,
                                            const std::vector<DesktopEntry>& entries) {
  for (const std::string* program : {&facts.script, &facts.executable}) {
    if (auto name = bundleNameOfExecutable(*program)) return name;
  }
  if (focusedWindow) {
    if (auto id = entryOfWindows({*focusedWindow}, entries)) return id;
  }
  return matchingEntry(facts, entries);
}

namespace {

std::string readWhole(const std::string& path, std::size_t limit = 1 << 20) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes;
  bytes.resize(limit);
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::vector<std::string> nulSeparated(const std::string& bytes) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    parts.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string readLink(const std::string& path) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string target(buffer, static_cast<std::size_t>(n));
  // The program file was replaced (an upgrade) while the process ran.
  return withoutSuffix(std::move(target), " (deleted)");
}

std::string realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

bool isInterpreter(const std::string& executable) {
  std::string_view name = executable;
  name.remove_prefix(name.rfind('/') + 1);
  // A version may follow the name (python3.11, lua5.4).
  for (std::string_view interpreter : {"python", "perl", "ruby", "node", "nodejs", "gjs", "lua",
                                       "tclsh", "wish", "bash", "dash", "sh", "zsh", "ksh"}) {
    if (startsWith(name, interpreter) &&
        std::all_of(
            name.begin() + static_cast<std::ptrdiff_t>(interpreter.size()), name.end(),
            [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); })) {
      return true;
    }
  }
  return false;
}

// The script that an interpreter runs: its first argument, when that names a file that is a
// script (it starts with "#!") or the program is a known interpreter.
std::string scriptOf(pid_t pid, const std::string& executable,
                     const std::vector<std::string>& argv) {
  if (argv.size() < 2 || argv[1].empty() || argv[1][0] == '-') return {};
  std::string file =
      argv[1][0] == '/' ? argv[1] : "/proc/" + std::to_string(pid) + "/cwd/" + argv[1];
  std::string real = realPath(file);
  struct stat st {};
  if (real.empty() || real == executable || ::stat(real.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return {};
  }
  if (isInterpreter(executable) || readWhole(real, 2) == "#!") return real;
  return {};
}

}  // namespace

ProcessFacts factsOfProcess(pid_t pid, atspi_x11::WindowStack& windows) {
  ProcessFacts facts;
  const std::string proc = "/proc/" + std::to_string(pid);

  std::string cgroups = readWhole(proc + "/cgroup", 64 * 1024);
  std::size_t start = 0;
  while (start < cgroups.size()) {
    std::size_t end = cgroups.find('\n', start);
    if (end == std::string::npos) end = cgroups.size();
    std::string_view line(cgroups.data() + start, end - start);
    // The unified hierarchy ("0::/path"), else systemd's own named one.
    if (startsWith(line, "0::")) {
      facts.cgroup = std::string(line.substr(3));
    } else if (facts.cgroup.empty() && line.find(":name=systemd:") != std::string_view::npos) {
      facts.cgroup = std::string(line.substr(line.find(":name=systemd:") + 14));
    }
    start = end + 1;
  }

  std::string launched;
  std::string launchedPid;
  for (const std::string& variable : nulSeparated(readWhole(proc + "/environ"))) {
    if (startsWith(variable, "GIO_LAUNCHED_DESKTOP_FILE=")) launched = variable.substr(26);
    if (startsWith(variable, "GIO_LAUNCHED_DESKTOP_FILE_PID=")) launchedPid = variable.substr(30);
  }
  if (!launched.empty() && launchedPid == std::to_string(pid)) facts.launchedEntry = launched;

  facts.windows = windows.windowClassesOf(pid);

  facts.executable = readLink(proc + "/exe");
  std::vector<std::string> argv = nulSeparated(readWhole(proc + "/cmdline", 256 * 1024));
  facts.script = scriptOf(pid, facts.executable, argv);
  std::size_t first = facts.script.empty() ? 1 : 2;
  if (argv.size() > first) facts.arguments.assign(argv.begin() + first, argv.end());
  return facts;
}

}  // namespace app_match
