// SPDX-License-Identifier: GPL-3.0-or-later
// Restoration folder lookup.
#include "foundation/restoration_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "foundation/file_manager.h"
#include "foundation/search_paths.h"
#include "foundation/unique_fd.h"
#include "foundation/url.h"
#include "foundation/ustring.h"

namespace restoration_folder {

namespace {

// Finds the folder that holds an application's saved window state. restoreFolderForApp checks the
// identifier, then tries the user's Library folder and after it the application's container. Each
// candidate is built by appending components, resolved through links and one alias, and tested for
// existence; the first that can be reached wins. The Library folder is the last URL the file
// manager lists, or null when it lists none.
CFURLRef userLibraryFolder() {
  auto urls =
      NSFileManager::defaultManager().URLsForDirectory(NSLibraryDirectory, NSUserDomainMask);
  return urls.empty() ? nullptr : urls.back();
}

CFURLRef appending(CFURLRef url, std::initializer_list<std::u16string_view> components) {
  for (auto component : components) url = nsurl::URLByAppendingPathComponent(url, component);
  return url;
}

constexpr std::string_view kSavedState = "Saved Application State";
constexpr std::string_view kSuffix = ".savedState";

std::vector<std::string> splitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Whether the components below the Library folder name one of its restoration folders.
bool isRestorationFolderBelowLibrary(const std::vector<std::string>& parts) {
  auto named = [](const std::string& name, std::string_view id) {
    return name.size() > kSuffix.size() && name.ends_with(kSuffix) &&
           (id.empty() || name.substr(0, name.size() - kSuffix.size()) == id) &&
           isUsableIdentifier(ustr::fromUtf8(name.substr(0, name.size() - kSuffix.size())));
  };
  if (parts.size() == 2) return parts[0] == kSavedState && named(parts[1], {});
  // Containers/<id>/Data/Library/Saved Application State/<id>.savedState
  return parts.size() == 6 && parts[0] == "Containers" && parts[2] == "Data" &&
         parts[3] == "Library" && parts[4] == kSavedState && named(parts[5], parts[1]);
}

}  // namespace

std::unique_ptr<OpenedFolder> openOwnFolder(const std::string& path, std::string* error) {
  auto fail = [&](std::string reason) -> std::unique_ptr<OpenedFolder> {
    if (error) *error = std::move(reason);
    return nullptr;
  };
  CFURLRef libraryURL = userLibraryFolder();
  if (!libraryURL) return fail("the user has no Library folder");
  std::error_code ec;
  std::string library = std::filesystem::weakly_canonical(libraryURL->path(), ec).string();
  if (ec || library.empty()) return fail(libraryURL->path() + ": " + ec.message());
  const std::string outside = path + ": not in the user's own saved-state folders (" + library +
                              "/" + std::string(kSavedState) + ")";
  if (path.size() <= library.size() + 1 || path.compare(0, library.size(), library) != 0 ||
      path[library.size()] != '/') {
    return fail(outside);
  }
  std::vector<std::string> parts = splitComponents(std::string_view(path).substr(library.size()));
  if (!isRestorationFolderBelowLibrary(parts)) return fail(outside);
  return OpenedFolder::openBelow(library, parts, error);
}

std::unique_ptr<OpenedFolder> openFolderForApp(const std::u16string& identifier, std::string* error,
                                               bool* missing) {
  *missing = false;
  if (!isUsableIdentifier(identifier)) {
    if (error) *error = "not an identifier that can name a folder";
    return nullptr;
  }
  CFURLRef libraryURL = userLibraryFolder();
  if (!libraryURL) {
    if (error) *error = "the user has no Library folder";
    return nullptr;
  }
  std::string id = ustr::toUtf8(identifier);
  std::string name = id + std::string(kSuffix);
  std::vector<std::vector<std::string>> places{
      {std::string(kSavedState), name},
      {"Containers", id, "Data", "Library", std::string(kSavedState), name}};
  for (const auto& place : places) {
    bool gone = false;
    auto opened = OpenedFolder::openBelow(libraryURL->path(), place, error, &gone);
    if (opened || !gone) return opened;
  }
  *missing = true;
  return nullptr;
}

std::unique_ptr<OpenedFolder> makeFolderForApp(const std::u16string& identifier,
                                               std::string* error) {
  auto fail = [&](std::string reason) -> std::unique_ptr<OpenedFolder> {
    if (error) *error = std::move(reason);
    return nullptr;
  };
  if (!isUsableIdentifier(identifier)) return fail("not an identifier that can name a folder");
  CFURLRef libraryURL = userLibraryFolder();
  if (!libraryURL) return fail("the user has no Library folder");
  // The Library folder is where the user keeps it, links and all; below it nothing is followed.
  std::error_code ec;
  std::filesystem::create_directories(libraryURL->path(), ec);
  if (ec) return fail("cannot make " + libraryURL->path() + ": " + ec.message());
  std::string name = ustr::toUtf8(identifier) + std::string(kSuffix);
  std::vector<std::string> made;
  for (const std::string& component : {std::string(kSavedState), name}) {
    auto parent = OpenedFolder::openBelow(libraryURL->path(), made, error);
    if (!parent) return nullptr;
    if (::mkdirat(parent->descriptor(), component.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(errnoText("cannot make " + parent->path() + "/" + component, errno));
    }
    made.push_back(component);
  }
  return OpenedFolder::openBelow(libraryURL->path(), made, error);
}

CFURLRef userSavedStateFolder() {
  return appending(userLibraryFolder(), {u"Saved Application State"});
}

bool isUsableIdentifier(std::u16string_view identifier) {
  if (identifier.empty() || identifier == u"." || identifier == u"..") return false;
  for (std::size_t i = 0; i < identifier.size(); ++i) {
    char16_t c = identifier[i];
    if (c == u'/' || c == u'\0') return false;
    // A surrogate pair counts as one character and is skipped whole: D83D DE00 passes, D83D alone
    // does not.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= identifier.size() || identifier[i + 1] < 0xDC00 || identifier[i + 1] > 0xDFFF) {
        return false;
      }
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

CFURLRef URLByResolvingSymlinksAndAliases(const CFURLRef& url) {
  if (!url) return nullptr;
  // Links go first, so a link that leads to an alias file is followed through both.
  CFURLRef resolved = nsurl::URLByResolvingSymlinksInPath(url);
  auto isAlias = nsurl::isAliasFile(resolved);
  // No answer to the alias question is treated like a no, and the resolved URL is returned.
  if (!isAlias || !*isAlias) return resolved;
  CFDataRef bookmark = nsurl::bookmarkDataWithContentsOfURL(resolved);
  if (!bookmark) return resolved;
  bool stale = false;
  // With these options a target that would need a prompt or a mount is not found, and the alias
  // file's own location is used.
  CFURLRef target = nsurl::URLByResolvingBookmarkData(
      bookmark, NSURLBookmarkResolutionWithoutUI | NSURLBookmarkResolutionWithoutMounting, nullptr,
      &stale);
  return target ? target : resolved;
}

CFURLRef restoreFolderForApp(const CFStringRef& identifier) {
  // The identifier comes from another program's files and becomes part of two paths: one that
  // could climb out of the saved-state folders must never reach the file system.
  if (!identifier || !isUsableIdentifier(identifier->value())) return nullptr;
  const std::u16string& id = identifier->value();
  std::u16string name = id + u".savedState";

  CFURLRef first = URLByResolvingSymlinksAndAliases(appending(userSavedStateFolder(), {name}));
  // Tests the resolved URL, so a link whose target is gone falls through to the container.
  if (first && nsurl::checkResourceIsReachable(first)) return first;

  // For org.example.editor this is Containers/org.example.editor/Data/Library/Saved Application
  // State/org.example.editor.savedState under the Library folder.
  CFURLRef second = URLByResolvingSymlinksAndAliases(
      appending(userLibraryFolder(),
                {u"Containers", id, u"Data", u"Library", u"Saved Application State", name}));
  if (second && nsurl::checkResourceIsReachable(second)) return second;
  return nullptr;
}

}  // namespace restoration_folder
