// SPDX-License-Identifier: GPL-3.0-or-later
// Test support for tests on real files: a temporary home with its own XDG folders, inode flags
// read with the ioctl, the immutable-flag helper with its capability, and steps run as an
// unprivileged user or in a private mount namespace by re-running the test program itself.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/child_steps.h"
#include "testing/private_mounts.h"
#include "testing/temporary_folder.h"
#include "testing/unprivileged_user.h"

namespace fs_test {

namespace fs = std::filesystem;

// The unprivileged user that steps run as ("nobody").
using testing_support::kUnprivilegedGid;
using testing_support::kUnprivilegedUid;

bool isRoot();

// A temporary folder for one test that the unprivileged user can reach, with HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_DATA_DIRS and XDG_RUNTIME_DIR (0700) pointing into it
// while it lives. Destroying it clears every immutable or append-only flag inside and removes it.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const fs::path& root() const noexcept { return folder_.path(); }
  fs::path home() const { return root() / "home"; }
  fs::path config() const { return root() / "config"; }
  fs::path data() const { return root() / "data"; }
  fs::path dataDirs() const { return root() / "share"; }
  fs::path library() const { return data() / "Library"; }

 private:
  testing_support::TemporaryFolder folder_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Removes a tree that may hold immutable items and folders without search permission.
void removeTreeForcibly(const fs::path& path);

// FS_IMMUTABLE_FL of a folder or file, read with FS_IOC_GETFLAGS; none when unreadable.
std::optional<bool> immutableFlag(const fs::path& path);
// Changes inode flags as root (fixtures only); returns whether it worked.
bool setInodeFlag(const fs::path& path, int flag, bool on);
std::optional<int> inodeFlags(const fs::path& path);
// The permission bits (07777) of the item itself, links not followed; -1 when missing.
int permissions(const fs::path& path);

void writeFile(const fs::path& path, std::string_view bytes);
std::string readFile(const fs::path& path);
// Gives a whole tree to a user (links themselves, not their targets).
void chownTree(const fs::path& path, uid_t uid, gid_t gid);

// The immutable-flag helper built by the project, where the unprivileged user can start it (a
// copy when the build tree is out of its reach).
std::string builtHelper();
// A copy of the helper in the folder, with the file capability cap_linux_immutable (setcap);
// empty with a reason when that cannot be done.
std::string capableHelperCopy(const fs::path& folder, std::string* error);

// Runs a command as the unprivileged user (setpriv, no groups), with this process's
// environment; its exit status, standard output in *output when given. A program that user cannot
// reach where it lies (this test program, in a build tree under a closed home folder) runs from a
// copy; when there can be none, the test fails saying why, and the status is -1.
int runUnprivileged(const std::vector<std::string>& argv, std::string* output = nullptr);
// Runs a command as the unprivileged user while the user database gives that user the folder as
// its home: in a private mount namespace, over a copy of /etc/passwd that says so (kept in the
// folder). What the immutable-flag helper takes for the user's home is then the test's own.
int runUnprivilegedWithHome(const fs::path& home, const std::vector<std::string>& argv,
                            std::string* output = nullptr);
// Runs a command in a private mount namespace (unshare -m, private propagation). A test skips
// with privateMountsUnavailable() when that is not empty; one that did not fails, saying why, and
// the status is -1.
int runInPrivateMounts(const std::vector<std::string>& argv, std::string* output = nullptr);
using testing_support::privateMountsUnavailable;

// Steps that a test runs in a child process: the test program started again with
// "--child NAME ARGS...". Register them at namespace scope; the program's main calls runChild.
using testing_support::Child;
using testing_support::childCommand;
using testing_support::ChildStep;
using testing_support::runChild;
using testing_support::selfExecutable;

}  // namespace fs_test
