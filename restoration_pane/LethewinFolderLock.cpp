// Lock and unlock of a restoration folder.
#include "LethewinFolderLock.h"

#include "foundation/file_manager.h"

namespace {

CFDictionaryRef oneAttribute(std::u16string_view key, CFTypeRef value) {
  return cf::dictionary({{std::u16string(key), std::move(value)}});
}

}  // namespace

void LethewinFolderLock::lockFolder(const CFURLRef& folder) {
  if (!folder) return;
  NSFileManager& manager = NSFileManager::defaultManager();
  const std::string& path = folder->path();
  // No step's result is consulted: each runs whatever the one before achieved.
  manager.setAttributes(oneAttribute(NSFilePosixPermissions, cf::integer(kLockedPermissions)),
                        path);
  CFArrayRef children = manager.contentsOfDirectoryAtURL(
      folder, nullptr, NSDirectoryEnumerationSkipsSubdirectoryDescendants);
  if (children) {
    for (const auto& child : children->items()) {
      manager.removeItemAtURL(cf::as<CFURL>(child));
    }
  }
  manager.setAttributes(oneAttribute(NSFileImmutable, cf::boolean(true)), path);
}

void LethewinFolderLock::unlockFolder(const CFURLRef& folder) {
  if (!folder) return;
  NSFileManager::defaultManager().setAttributes(oneAttribute(NSFileImmutable, cf::boolean(false)),
                                                folder->path());
}
