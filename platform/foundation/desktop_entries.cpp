// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop entries read with GDesktopAppInfo. The folders are taken from the environment here, not
// from GLib, which reads XDG_DATA_DIRS once per process and would miss a later change.
#include "foundation/desktop_entries.h"

#include <gio/gdesktopappinfo.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "foundation/glib_owners.h"
#include "foundation/paths.h"
#include "foundation/ustring.h"

namespace desktop_entries {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".desktop";
// An entry is a few kilobytes; a larger file is no entry worth reading.
constexpr off_t kMaxEntrySize = 1024 * 1024;
// Folders below an applications folder are walked this deep at most (they are rare and shallow).
constexpr int kMaxDepth = 4;

using glib::GCharPtr;
using glib::GStrvPtr;
using AppInfo = glib::GRef<GDesktopAppInfo>;

std::string text(const char* value) { return value ? value : ""; }

std::string plainFolder(const fs::path& folder) {
  std::string plain = folder.lexically_normal().string();
  while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
  return plain;
}

// The words of a command line as the desktop entry rules quote them (close to the shell's).
std::vector<std::string> words(const std::string& line) {
  gchar** raw = nullptr;
  if (!g_shell_parse_argv(line.c_str(), nullptr, &raw, nullptr)) return {};
  GStrvPtr argv(raw);
  std::vector<std::string> out;
  for (gchar** word = raw; *word; ++word) out.emplace_back(*word);
  return out;
}

std::string baseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isShell(const std::string& program) {
  static const std::set<std::string> shells = {"sh", "bash", "dash", "zsh", "ksh"};
  return shells.count(baseName(program)) != 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A field code stands for something the launcher fills in; the command line without it is what
// the program was started with when no file was given.
bool holdsFieldCode(const std::string& word) {
  for (std::size_t i = 0; i + 1 < word.size(); ++i) {
    if (word[i] != '%') continue;
    if (word[i + 1] == '%') {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

std::string withoutEscapedPercents(std::string word) {
  for (std::size_t at = word.find("%%"); at != std::string::npos; at = word.find("%%", at + 1)) {
    word.erase(at, 1);
  }
  return word;
}

// The command that Exec runs, past the wrappers that only set up its start: "env VAR=value",
// a shell's "-c 'command'", and an "exec" inside that command.
std::vector<std::string> command(std::vector<std::string> argv) {
  for (int unwrapped = 0; unwrapped < 4 && !argv.empty(); ++unwrapped) {
    const std::string program = baseName(argv.front());
    if (program == "env" || program == "exec") {
      std::size_t i = 1;
      while (i < argv.size() && (argv[i].find('=') != std::string::npos || argv[i][0] == '-')) {
        // env's options that take a value.
        if (argv[i] == "-u" || argv[i] == "-C" || argv[i] == "-S") ++i;
        ++i;
      }
      argv.erase(argv.begin(),
                 argv.begin() + static_cast<std::ptrdiff_t>(std::min(i, argv.size())));
      continue;
    }
    if (isShell(argv.front()) && argv.size() >= 3 && argv[1] == "-c") {
      argv = words(argv[2]);
      continue;
    }
    break;
  }
  return argv;
}

std::string foundProgram(const std::string& name) {
  if (name.empty()) return {};
  GCharPtr found(g_find_program_in_path(name.c_str()));
  return found ? std::string(found.get()) : std::string();
}

std::string realPath(const std::string& path) {
  if (path.empty()) return {};
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

void readCommand(GDesktopAppInfo* info, DesktopEntry* entry) {
  std::vector<std::string> argv =
      command(words(text(g_app_info_get_commandline(G_APP_INFO(info)))));
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (!holdsFieldCode(argv[i])) arguments.push_back(withoutEscapedPercents(argv[i]));
  }
  std::string program = argv.empty() ? std::string() : foundProgram(argv.front());
  // An interpreter given a script: the script is the application, the interpreter is shared by
  // many.
  if (!arguments.empty() && isRegularFile(arguments.front())) {
    program = arguments.front();
    arguments.erase(arguments.begin());
  }
  entry->executable = !program.empty() ? program : argv.empty() ? std::string() : argv.front();
  entry->arguments = std::move(arguments);
  for (const std::string& candidate :
       {program,
        foundProgram(text(GCharPtr(g_desktop_app_info_get_string(info, "TryExec")).get()))}) {
    std::string real = realPath(candidate);
    if (!real.empty() &&
        std::find(entry->programs.begin(), entry->programs.end(), real) == entry->programs.end()) {
      entry->programs.push_back(std::move(real));
    }
  }
}

std::string iconOf(GDesktopAppInfo* info) {
  GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));  // owned by the info
  if (!icon) return {};
  if (G_IS_FILE_ICON(icon)) {
    GFile* file = g_file_icon_get_file(G_FILE_ICON(icon));
    GCharPtr path(file ? g_file_get_path(file) : nullptr);
    return text(path.get());
  }
  if (G_IS_THEMED_ICON(icon)) {
    const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
    return names && names[0] ? names[0] : "";
  }
  return {};
}

// The folder-relative desktop file names below one applications folder, sorted.
std::vector<std::string> entryNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
    const fs::path& path = it->path();
    std::string name = path.filename().string();
    if (name.empty() || name[0] == '.') {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (hasDesktopEntryName(name) && !it->is_directory(ec)) {
      names.push_back(path.lexically_relative(folder).string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string idOfRelativeName(std::string name) {
  std::replace(name.begin(), name.end(), '/', '-');
  return name.substr(0, name.size() - kSuffix.size());
}

// The ID of an entry file: below the first applications folder that holds it, else its name.
std::string idOfPath(const std::string& path, const std::vector<std::string>& folders) {
  std::string plain = fs::path(path).lexically_normal().string();
  for (const std::string& folder : folders) {
    if (plain.size() > folder.size() + 1 && plain.compare(0, folder.size(), folder) == 0 &&
        plain[folder.size()] == '/') {
      return idOfRelativeName(plain.substr(folder.size() + 1));
    }
  }
  return idOfRelativeName(baseName(plain));
}

std::optional<DesktopEntry> readEntry(const std::string& path, std::string id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxEntrySize) {
    return std::nullopt;
  }
  // Loading refuses a file that is not an application entry or whose TryExec is not installed.
  AppInfo info = AppInfo::adopt(g_desktop_app_info_new_from_filename(path.c_str()));
  if (!info || g_desktop_app_info_get_is_hidden(info.get())) return std::nullopt;
  DesktopEntry entry;
  entry.path = path;
  entry.id = std::move(id);
  entry.name = ustr::fromUtf8(text(g_app_info_get_name(G_APP_INFO(info.get()))));
  entry.unlocalizedName =
      ustr::fromUtf8(text(GCharPtr(g_desktop_app_info_get_string(info.get(), "Name")).get()));
  entry.icon = iconOf(info.get());
  readCommand(info.get(), &entry);
  entry.startupWMClass = text(g_desktop_app_info_get_startup_wm_class(info.get()));
  entry.shown = g_app_info_should_show(G_APP_INFO(info.get()));
  return entry;
}

}  // namespace

std::vector<std::string> applicationFolders() {
  std::vector<std::string> folders;
  auto add = [&](const fs::path& data) {
    if (!data.is_absolute()) return;
    std::string folder = plainFolder(data / "applications");
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  };
  add(paths::dataHome());
  for (const fs::path& dir : paths::dataDirs()) add(dir);
  return folders;
}

bool hasDesktopEntryName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix;
}

std::string idOfEntryPath(const std::string& path) { return idOfPath(path, applicationFolders()); }

std::optional<DesktopEntry> applicationAtPath(const std::string& path) {
  if (path.empty() || !hasDesktopEntryName(path)) return std::nullopt;
  return readEntry(path, idOfEntryPath(path));
}

std::vector<DesktopEntry> installedApplications() {
  std::vector<DesktopEntry> entries;
  std::set<std::string> seen;
  for (const std::string& folder : applicationFolders()) {
    for (const std::string& name : entryNames(folder)) {
      std::string id = idOfRelativeName(name);
      // Whatever an earlier folder holds under this ID, even an entry that cannot be read,
      // replaces this one.
      if (!seen.insert(id).second) continue;
      if (auto entry = readEntry(folder + "/" + name, id)) entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

std::optional<DesktopEntry> installedApplicationWithId(std::string_view id) {
  if (id.empty()) return std::nullopt;
  std::string wanted(id);
  for (const std::string& folder : applicationFolders()) {
    // The ID names the file directly, or a file in a subfolder whose path gives that ID.
    std::string direct = folder + "/" + wanted + std::string(kSuffix);
    struct stat st {};
    if (wanted.find('/') == std::string::npos && ::stat(direct.c_str(), &st) == 0) {
      return readEntry(direct, wanted);
    }
    if (wanted.find('-') == std::string::npos) continue;
    for (const std::string& name : entryNames(folder)) {
      if (name.find('/') != std::string::npos && idOfRelativeName(name) == wanted) {
        return readEntry(folder + "/" + name, wanted);
      }
    }
  }
  return std::nullopt;
}

}  // namespace desktop_entries
