// SPDX-License-Identifier: GPL-3.0-or-later
// Bundles found by path or by identifier in the application folders, and desktop entries as
// bundles.
#include "foundation/bundle.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/desktop_entries.h"
#include "foundation/install_layout.h"
#include "foundation/paths.h"
#include "foundation/plist.h"
#include "foundation/ustring.h"

namespace {

// An information list is a few kilobytes; a larger file is not worth reading to find out.
constexpr std::uintmax_t kMaxInfoSize = 1024 * 1024;

// Uses stat rather than lstat, so a link to a folder counts as a folder. A path that cannot be
// examined counts as no folder.
bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The text must be longer than the suffix, so a folder named just ".app" does not pass as a
// bundle. The size test also keeps the subtraction from wrapping around.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Never gives a null handle: a missing, oversized or non-dictionary list becomes an empty
// dictionary, which lets callers call valueForKey on the result without a check.
CFDictionaryRef readInfo(const std::string& bundlePath) {
  std::filesystem::path file = std::filesystem::path(bundlePath) / "Contents" / "Info.plist";
  std::error_code ec;
  // The overload with an error code reports a missing file through ec instead of throwing, so a
  // folder without an information list takes the ordinary path out.
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxInfoSize) return cf::dictionary();
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto info = cf::as<CFDictionary>(plist::parse(bytes.str()));
  return info ? info : cf::dictionary();
}

// Drops trailing slashes but leaves a lone "/" as it is: "/Applications/" becomes "/Applications".
// Joining with "/" later then gives no doubled separator.
std::string plainPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The subfolders of a folder (links to folders included), sorted so that a lookup does not
// depend on the file system's order. The entry type saves a stat per file in large folders.
std::vector<std::string> subfolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened yields no names, so the search in bundleWithIdentifier simply
  // passes over application folders that do not exist.
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool folderEntry = entry->d_type == DT_DIR;
    // A link's entry type does not tell what it points to, and some file systems report no type at
    // all; only these two cases need the stat.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      folderEntry = isFolder(folder + "/" + name);
    }
    if (folderEntry) names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

BundleRef desktopEntryBundle(const DesktopEntry& entry) {
  CFDictionary::Entries info{
      {u"CFBundleIdentifier", cf::string(ustr::fromUtf8(entry.id))},
      {u"CFBundleName",
       cf::string(entry.unlocalizedName.empty() ? entry.name : entry.unlocalizedName)},
      {u"CFBundleDisplayName", cf::string(entry.name)},
  };
  if (!entry.executable.empty()) {
    info[u"CFBundleExecutable"] = cf::string(ustr::fromUtf8(entry.executable));
  }
  if (!entry.icon.empty()) info[u"CFBundleIconFile"] = cf::string(ustr::fromUtf8(entry.icon));
  return std::make_shared<const NSBundle>(entry.path, cf::dictionary(std::move(info)), true);
}

// Accepts only text that can be one file name. The explicit length 2 keeps the NUL in the search
// set; without it the view would end after the slash.
bool isPlainComponent(std::u16string_view text) {
  return !text.empty() && text != u"." && text != u".." &&
         text.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

}  // namespace

BundleRef NSBundle::bundleWithPath(const std::string& path) {
  if (path.empty()) return nullptr;
  if (!isFolder(path)) {
    auto entry = desktop_entries::applicationAtPath(path);
    return entry ? desktopEntryBundle(*entry) : nullptr;
  }
  std::string plain = plainPath(path);
  return std::make_shared<const NSBundle>(plain, readInfo(plain));
}

BundleRef NSBundle::bundleWithURL(const CFURLRef& url) {
  if (!url || !url->isFileURL()) return nullptr;
  return bundleWithPath(url->path());
}

std::vector<std::string> NSBundle::applicationFolders() {
  std::vector<std::string> folders;
  auto add = [&](std::string folder) {
    folder = std::filesystem::path(folder).lexically_normal().string();
    folder = plainPath(folder);
    if (folder.empty() || folder[0] != '/') return;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  };
  add((paths::homeFolder() / "Applications").string());
  add("/Applications");
  for (const std::filesystem::path& dir : paths::dataDirs()) add((dir / "applications").string());
  std::filesystem::path exe = paths::executablePath();
  if (!exe.empty()) {
    std::filesystem::path folder = exe.parent_path();
    // Name.app/Contents/Linux/program: the program was installed with its bundle.
    if (folder.filename() == "Linux" && folder.parent_path().filename() == "Contents") {
      folder = folder.parent_path().parent_path().parent_path();
    }
    add(folder.string());
  }
  // The installed tree's applications, also for a program of it that is no application (the
  // settings host, a tool).
  if (auto bundles = install_layout::current().bundles; !bundles.empty()) add(bundles.string());
  return folders;
}

BundleRef NSBundle::bundleWithIdentifier(const std::u16string& identifier) {
  if (identifier.empty()) return nullptr;
  auto matches = [&](const std::string& path) -> BundleRef {
    CFDictionaryRef info = readInfo(path);
    auto id = cf::as<CFString>(info->valueForKey(u"CFBundleIdentifier"));
    if (!id || id->value() != identifier) return nullptr;
    return std::make_shared<const NSBundle>(path, std::move(info));
  };
  for (const std::string& folder : applicationFolders()) {
    for (const std::string& name : subfolderNames(folder)) {
      std::string path = folder + "/" + name;
      if (endsWith(name, ".app")) {
        if (auto bundle = matches(path)) return bundle;
        continue;
      }
      if (name[0] == '.') continue;
      for (const std::string& inner : subfolderNames(path)) {
        if (!endsWith(inner, ".app")) continue;
        if (auto bundle = matches(path + "/" + inner)) return bundle;
      }
    }
  }
  auto entry = desktop_entries::installedApplicationWithId(ustr::toUtf8(identifier));
  return entry ? desktopEntryBundle(*entry) : nullptr;
}

CFStringRef NSBundle::bundleIdentifier() const {
  return cf::as<CFString>(info_->valueForKey(u"CFBundleIdentifier"));
}

CFStringRef NSBundle::version() const {
  return cf::as<CFString>(info_->valueForKey(u"CFBundleVersion"));
}

std::string NSBundle::pathForResource(const std::u16string& name,
                                      const std::u16string& type) const {
  // Separators and dot names are refused before the path is put together, which keeps the lookup
  // directly inside Contents/Resources. An empty type is allowed and means that the name is used
  // alone.
  if (!isPlainComponent(name) || (!type.empty() && !isPlainComponent(type))) return {};
  std::u16string file = type.empty() ? name : name + u"." + type;
  std::string path = path_ + "/Contents/Resources/" + ustr::toUtf8(file);
  struct stat st {};
  // Only a regular file, or a link to one, counts; a folder with the requested name gives the
  // empty result.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return path;
}
