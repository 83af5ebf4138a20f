// SPDX-License-Identifier: GPL-3.0-or-later
// Lock and unlock of a restoration folder.
#include "LethewinFolderLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string_view>

#include "foundation/file_manager.h"
#include "foundation/log.h"
#include "foundation/restoration_folder.h"

namespace {

// The folder opened for a procedure when it is one Lethewin may change; otherwise none, and the
// one log line that says why (in *why too, when asked).
std::unique_ptr<OpenedFolder> openRestorationFolder(const CFURLRef& folder,
                                                    std::string_view procedure,
                                                    std::string* why = nullptr) {
  auto refuse = [&](const std::string& what, const std::string& reason) {
    NSLog("Lethewin did not " + std::string(procedure) + " " + what + ": " + reason);
    if (why) *why = reason;
    return nullptr;
  };
  if (!folder->isFileURL()) return refuse(folder->absoluteString(), "not a file URL");
  std::string error;
  auto opened = restoration_folder::openOwnFolder(folder->path(), &error);
  if (!opened) return refuse(folder->path(), error);
  if (opened->owner() != ::geteuid()) {
    return refuse(opened->path(), "owned by user " + std::to_string(opened->owner()) +
                                      ", not by the user running the pane");
  }
  return opened;
}

std::optional<unsigned> permissionsOf(const OpenedFolder& folder) {
  struct stat st {};
  if (::fstat(folder.descriptor(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

}  // namespace

LethewinFolderLock::State LethewinFolderLock::stateOfFolder(const CFURLRef& folder) {
  if (!folder || !folder->isFileURL()) return State::noSavedState;
  std::string error;
  auto opened = restoration_folder::openOwnFolder(folder->path(), &error);
  if (!opened) {
    struct stat st {};
    return ::lstat(folder->path().c_str(), &st) == 0 ? State::notLocked : State::noSavedState;
  }
  return opened->owner() == ::geteuid() && opened->isImmutable() == true ? State::locked
                                                                         : State::notLocked;
}

std::string LethewinFolderLock::lockFolder(const CFURLRef& folder) {
  if (!folder) return "it has no saved-state folder";
  std::string refused;
  auto opened = openRestorationFolder(folder, "lock", &refused);
  if (!opened) return refused;
  std::optional<unsigned> modeBefore = permissionsOf(*opened);
  std::optional<bool> flagBefore = opened->isImmutable();

  // Each step runs whatever the one before achieved; their reasons tell what fell short.
  std::string permissionsError;
  opened->setPermissions(kLockedPermissions, &permissionsError);
  std::string removalError;
  if (auto children = opened->childNames(0, &removalError)) {
    for (const auto& child : *children) {
      std::string error;
      if (!opened->removeChild(child, &error) && removalError.empty()) removalError = error;
    }
  }
  std::string flagError;
  opened->setImmutable(true, &flagError);

  // What the folder is now, read back from the folder itself.
  std::string shortfall;
  auto add = [&](const std::string& text) { shortfall += (shortfall.empty() ? "" : "; ") + text; };
  if (opened->isImmutable() != true) {
    add("its immutable flag could not be set" + (flagError.empty() ? "" : " (" + flagError + ")"));
  }
  std::optional<unsigned> mode = permissionsOf(*opened);
  // Children left behind keep the application out only while their owner cannot reach them: a
  // folder the owner may not search, which root's permission bits never stop.
  const bool outOfOwnersReach =
      mode && (*mode & S_IXUSR) == 0 && opened->owner() != 0 && opened->owner() == ::geteuid();
  std::string listError;
  auto left = opened->childNames(0, &listError);
  if (!left) {
    add("what it holds could not be read (" + listError + ")");
  } else if (!left->empty() && !outOfOwnersReach) {
    add(std::to_string(left->size()) + (left->size() == 1 ? " item" : " items") + " in it (" +
        left->front() + (left->size() > 1 ? ", …" : "") + ") could not be removed" +
        (removalError.empty() ? "" : " (" + removalError + ")"));
  }
  if (mode != kLockedPermissions) {
    add("its permissions could not be set" +
        (permissionsError.empty() ? "" : " (" + permissionsError + ")"));
  }
  if (shortfall.empty()) return {};

  // Not locked, so not left half locked: the flag this lock set and the permissions it changed
  // go back (the flag first, since an immutable folder refuses a change of permissions).
  if (flagBefore == false) opened->setImmutable(false);
  if (modeBefore && permissionsOf(*opened) != modeBefore) opened->setPermissions(*modeBefore);
  NSLog("Lethewin could not lock " + opened->path() + ": " + shortfall);
  return shortfall;
}

void LethewinFolderLock::unlockFolder(const CFURLRef& folder) {
  if (!folder) return;
  if (auto opened = openRestorationFolder(folder, "unlock")) opened->setImmutable(false);
}
