// Lock and unlock of a restoration folder.
#include "LethewinFolderLock.h"

#include <unistd.h>

#include <memory>
#include <string_view>

#include "foundation/file_manager.h"
#include "foundation/log.h"

namespace {

constexpr std::string_view kSuffix = ".savedState";

// The folder opened for a procedure when it is one Lethewin may change; otherwise none, and the
// one log line that says why.
std::unique_ptr<NSOpenedFolder> openRestorationFolder(const CFURLRef& folder,
                                                      std::string_view procedure) {
  auto refuse = [&](const std::string& what, const std::string& why) {
    NSLog("Lethewin did not " + std::string(procedure) + " " + what + ": " + why);
    return nullptr;
  };
  if (!folder->isFileURL()) return refuse(folder->absoluteString(), "not a file URL");
  std::string error;
  auto opened = NSOpenedFolder::open(folder->path(), &error);
  if (!opened) return refuse(folder->path(), error);
  std::string name = opened->name();
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) {
    return refuse(opened->path(), "not a saved-state folder (a name ending in .savedState)");
  }
  if (opened->owner() != ::geteuid()) {
    return refuse(opened->path(), "owned by user " + std::to_string(opened->owner()) +
                                      ", not by the user running the pane");
  }
  return opened;
}

}  // namespace

void LethewinFolderLock::lockFolder(const CFURLRef& folder) {
  if (!folder) return;
  auto opened = openRestorationFolder(folder, "lock");
  if (!opened) return;
  // No step's result is consulted: each runs whatever the one before achieved.
  opened->setPermissions(kLockedPermissions);
  if (auto children = opened->childNames(0)) {
    for (const auto& child : *children) opened->removeChild(child);
  }
  opened->setImmutable(true);
}

void LethewinFolderLock::unlockFolder(const CFURLRef& folder) {
  if (!folder) return;
  if (auto opened = openRestorationFolder(folder, "unlock")) opened->setImmutable(false);
}
