// Restoration folder lookup.
#include "foundation/restoration_folder.h"

#include "foundation/file_manager.h"
#include "foundation/search_paths.h"
#include "foundation/url.h"

namespace restorationfolder {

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

}  // namespace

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

}  // namespace restorationfolder
