// SPDX-License-Identifier: GPL-3.0-or-later
// The file manager on POSIX calls, the Linux inode flags and the immutable-flag helper.
#include "foundation/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "foundation/desktop_entries.h"
#include "foundation/immutable_helper_status.h"
#include "foundation/inode_flags.h"
#include "foundation/install_layout.h"
#include "foundation/paths.h"
#include "foundation/search_paths.h"
#include "foundation/unique_fd.h"
#include "foundation/ustring.h"

namespace {

// Changes flags and permissions, lists folders and removes trees, either by path or URL through
// NSFileManager or through an NSOpenedFolder that keeps one folder's descriptor. Both share the
// helpers below: removeAt deletes depth first relative to a folder descriptor, and runHelper
// starts a separate program when the process itself may not change the immutable flag. Those two
// report 0 or an empty string for success, which the public methods turn into their result and
// optional error text. An NSOpenedFolder comes from open, which records the device and mount that
// removeChild later uses as its boundary.
constexpr char kHelperName[] = "deskcraft-immutable-helper";
// Deeper trees than this are not removed; each level holds a descriptor open.
constexpr int kMaxRemovalDepth = 256;

// Process-wide override without a lock. Unset means that immutableHelperPath searches for the
// helper; a set but empty path counts as "no helper" and makes runHelper fail early.
std::optional<std::string>& helperOverride() {
  static std::optional<std::string> path;
  return path;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // The regular file test is needed because a searchable folder passes X_OK too.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Runs the helper to change the flag of a folder; empty on success, else the reason.
std::string runHelper(bool on, const std::string& path) {
  std::string helper = NSFileManager::immutableHelperPath();
  if (helper.empty()) return "no helper program to change the immutable flag is installed";
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errnoText("cannot start " + helper, errno);
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string verb = on ? "set" : "clear";
  char* argv[] = {helper.data(), verb.data(), const_cast<char*>(path.c_str()), nullptr};
  // The helper needs nothing from the environment, and a privileged program is better off
  // without whatever the caller's environment holds.
  char* envp[] = {nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(writeEnd.release());
  if (rc != 0) return errnoText("cannot start " + helper, rc);

  std::string message;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (message.size() < 4096) message.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == immutable_helper::kDone)
    return {};
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (message.empty()) {
    message = waited == pid && WIFEXITED(status)
                  ? "exited with status " + std::to_string(WEXITSTATUS(status))
                  : "did not finish normally";
  }
  return "the immutable-flag helper failed: " + message;
}

// Changes the immutable flag of a folder or regular file; empty on success, else the reason.
std::string changeImmutable(const std::string& path, bool on) {
  // An O_PATH descriptor tells what the item is without opening it for real, so that a device
  // node named like the folder is never opened.
  UniqueFd probe(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (probe.get() < 0) return errnoText(path, errno);
  struct stat st {};
  if (::fstat(probe.get(), &st) != 0) return errnoText(path, errno);
  if (S_ISLNK(st.st_mode)) return path + ": is a symbolic link";
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    return path + ": neither a folder nor a regular file";
  }
  bool folder = S_ISDIR(st.st_mode);
  UniqueFd fd(folder ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                     : ::open(("/proc/self/fd/" + std::to_string(probe.get())).c_str(),
                              O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errnoText(path, errno);
  int error = inode_flags::setImmutable(fd.get(), on);
  if (error == 0) return {};
  if (error == EPERM && folder) return runHelper(on, path);
  return errnoText(
      std::string("cannot ") + (on ? "set" : "clear") + " the immutable flag of " + path, error);
}

// Whether the folder behind fd forbids removing its children (immutable or append-only).
bool forbidsRemoval(int fd) {
  int flags = 0;
  // A file system without inode flags fails the call and counts as not forbidding; the removal
  // itself then reports any refusal.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// The file system and mount an item lies on. Two folders of one file system can still be
// different mounts (a bind mount), which only the mount id tells apart.
struct Place {
  dev_t device = 0;
  // Empty when the kernel gives no mount id. Two empty values compare equal, which leaves the
  // decision to the device.
  std::optional<unsigned long long> mount;
  bool operator==(const Place&) const = default;
};

// Where name in dirfd lies (the descriptor's own folder for an empty name), links not followed;
// 0 or the errno. A kernel without mount ids leaves the device alone to decide.
int placeOf(int dirfd, const char* name, Place& place) {
  struct statx sx {};
  // AT_EMPTY_PATH makes statx examine dirfd itself, and AT_NO_AUTOMOUNT keeps the mere question
  // from mounting something.
  int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
  if (::statx(dirfd, name, flags, STATX_MNT_ID, &sx) != 0) return errno;
  place.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  // stx_mask tells which fields the kernel really filled in; without the bit, stx_mnt_id holds no
  // usable id.
  place.mount = (sx.stx_mask & STATX_MNT_ID) ? std::optional(sx.stx_mnt_id) : std::nullopt;
  return 0;
}

// Removes name inside the folder dirfd; 0 or the first errno met. With a boundary, nothing on
// another place than the boundary is entered or removed (EXDEV).
int removeAt(int dirfd, const char* name, int depth, const Place* boundary = nullptr) {
  struct stat st {};
  // Links are not followed, so a symbolic link is later unlinked itself and its target stays
  // untouched.
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (boundary) {
    Place place;
    if (int error = placeOf(dirfd, name, place); error != 0) return error;
    if (!(place == *boundary)) return EXDEV;
  }
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirfd, name, 0) == 0 ? 0 : errno;
  // The item to remove has depth 0, so folders down to depth 255 are entered and one at depth 256
  // is refused. Files at depth 256 still go, as they are handled one line earlier.
  if (depth >= kMaxRemovalDepth) return ENAMETOOLONG;
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // An unreadable folder may still be empty.
    int error = errno;
    // If the folder is not empty either, the error from opening it is reported, as that is the
    // real obstacle.
    return ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 ? 0 : error;
  }
  if (boundary) {
    // What was opened may not be what was examined a moment ago: check the folder itself.
    Place place;
    int error = placeOf(fd, "", place);
    if (error != 0 || !(place == *boundary)) {
      ::close(fd);
      return error != 0 ? error : EXDEV;
    }
  }
  // Asked before any child is touched. Otherwise the contents of subfolders would be deleted
  // before the removal of this folder's own children failed.
  if (forbidsRemoval(fd)) {
    ::close(fd);
    return EPERM;
  }
  // On success dir owns fd and closedir closes it; on failure fd is still ours to close.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int error = errno;
    ::close(fd);
    return error;
  }
  // Names are collected first because deleting entries while readdir walks the folder may make it
  // skip some.
  std::vector<std::string> children;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      children.emplace_back(entry->d_name);
    }
  }
  int first = 0;
  for (const auto& child : children) {
    int error = removeAt(::dirfd(dir), child.c_str(), depth + 1, boundary);
    // One failure does not stop the rest: the remaining children are still removed, so a failed
    // call can leave a partly emptied tree.
    if (error != 0 && first == 0) first = error;
  }
  ::closedir(dir);
  // Tried even after a child failed, since that child may have vanished by itself in the meantime;
  // if the folder goes, the result is success. Otherwise the child's error is preferred to the
  // ENOTEMPTY that follows from it.
  if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0) return first != 0 ? first : errno;
  return 0;
}

// Links are followed, so a link to a bundle counts as one.
bool isBundleFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::stat((path + "/Contents/Info.plist").c_str(), &st) == 0;
}

}  // namespace

NSFileManager& NSFileManager::defaultManager() {
  static NSFileManager manager;
  return manager;
}

std::vector<CFURLRef> NSFileManager::URLsForDirectory(unsigned directory, unsigned domains) const {
  std::vector<CFURLRef> urls;
  if (directory == NSLibraryDirectory) {
    if (domains & NSUserDomainMask) {
      urls.push_back(CFURL::fileURLWithPath(platform_data::userLibraryFolder()));
    }
    return urls;
  }
  for (const auto& path : NSSearchPathForDirectoriesInDomains(directory, domains, true)) {
    urls.push_back(CFURL::fileURLWithPath(ustr::toUtf8(path)));
  }
  return urls;
}

// Applies what it can and reports the first problem: a bad value or an unsupported key makes the
// result false but does not hold back the other attributes. On success the error text is set to
// empty.
bool NSFileManager::setAttributes(const CFDictionaryRef& attributes, const std::string& path,
                                  std::string* error) {
  std::string first;
  auto note = [&](std::string reason) {
    if (first.empty()) first = std::move(reason);
  };
  std::optional<mode_t> mode;
  // Has three states: unset leaves the flag alone. The comparisons with false and true below rely
  // on this, as an unset optional equals neither.
  std::optional<bool> immutable;
  if (attributes) {
    // Values are only gathered here, so the order of the changes does not depend on the order of
    // the dictionary's entries.
    for (const auto& [key, value] : attributes->entries()) {
      if (key == NSFilePosixPermissions) {
        auto number = cf::as<CFNumber>(value);
        if (number && number->isInteger() && number->int64Value() >= 0 &&
            number->int64Value() <= 07777) {
          mode = static_cast<mode_t>(number->int64Value());
        } else {
          note("NSFilePosixPermissions needs a number from 0 to 07777");
        }
      } else if (key == NSFileImmutable) {
        if (auto flag = cf::as<CFBoolean>(value)) {
          immutable = flag->value();
        } else if (auto number = cf::as<CFNumber>(value)) {
          // Any number but zero sets the flag, so 2 and 0.5 both mean true.
          immutable = number->doubleValue() != 0;
        } else {
          note("NSFileImmutable needs a boolean");
        }
      } else {
        note("unsupported attribute " + ustr::toUtf8(key));
      }
    }
  }
  if (path.empty()) note("no path");
  if (!path.empty()) {
    // An immutable item refuses every other change, so the flag goes first when it is cleared
    // and last when it is set.
    if (immutable == false) {
      if (auto reason = changeImmutable(path, false); !reason.empty()) note(reason);
    }
    // The permissions of a link's target are not changed; a link is refused with EOPNOTSUPP, which
    // gets its own text.
    if (mode && ::fchmodat(AT_FDCWD, path.c_str(), *mode, AT_SYMLINK_NOFOLLOW) != 0) {
      note(errno == EOPNOTSUPP ? path + ": is a symbolic link"
                               : errnoText("cannot change the permissions of " + path, errno));
    }
    if (immutable == true) {
      if (auto reason = changeImmutable(path, true); !reason.empty()) note(reason);
    }
  }
  if (error) *error = first;
  return first.empty();
}

CFArrayRef NSFileManager::contentsOfDirectoryAtURL(const CFURLRef& url, const CFArrayRef& /*keys*/,
                                                   unsigned options, std::string* error) {
  if (!url || !url->isFileURL()) {
    if (error) *error = "not a file URL";
    return nullptr;
  }
  std::string folder = url->path();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (error) *error = errnoText("cannot list " + folder, errno);
    return nullptr;
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if ((options & NSDirectoryEnumerationSkipsHiddenFiles) && name[0] == '.') continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  // readdir gives no particular order; sorting by bytes makes the result repeatable.
  std::sort(names.begin(), names.end());
  // Avoids a double slash: "/" stays "/", giving "/etc", while "/tmp" becomes "/tmp/".
  std::string prefix = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
  std::vector<CFTypeRef> children;
  children.reserve(names.size());
  // Names are bytes; they go into the child's path unchanged, whatever their encoding.
  for (const auto& name : names) children.push_back(CFURL::fileURLWithPath(prefix + name));
  if (error) error->clear();
  return cf::array(std::move(children));
}

// Opens the parent and removes the last component relative to it, so a link in that place is
// removed itself. It passes no boundary to removeAt, so unlike removeChild it does not stop at
// other mounts with EXDEV.
bool NSFileManager::removeItemAtURL(const CFURLRef& url, std::string* error) {
  auto fail = [&](const std::string& what, int code) {
    if (error) *error = errnoText(what, code);
    return false;
  };
  if (!url || !url->isFileURL()) return fail("not a file URL", EINVAL);
  std::string path = url->path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  if (path.empty() || path == "/" || slash == std::string::npos) return fail(path, EINVAL);
  // "/tmp/a" splits into "/tmp" and "a"; for "/a" the slash is at 0 and the parent has to be "/"
  // instead of an empty string.
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  std::string name = path.substr(slash + 1);
  // Neither names an entry of its own: they stand for the parent folder itself and the one above
  // it.
  if (name == "." || name == "..") return fail(path, EINVAL);

  int opened = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be read may still allow the removal; the removal itself will tell.
  bool readable = opened >= 0;
  // O_PATH needs no read permission on the folder and is enough for the calls relative to it.
  if (!readable) opened = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  UniqueFd parentFd(opened);
  if (parentFd.get() < 0) return fail("cannot remove " + path, errno);
  struct stat st {};
  if (::fstatat(parentFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail("cannot remove " + path, errno);
  }
  // Flags cannot be read through an O_PATH descriptor, hence the test for readable.
  if (readable && forbidsRemoval(parentFd.get())) return fail("cannot remove " + path, EPERM);
  int code = removeAt(parentFd.get(), name.c_str(), 0);
  if (code != 0) return fail("cannot remove " + path, code);
  if (error) error->clear();
  return true;
}

std::u16string NSFileManager::displayNameAtPath(const std::string& path) const {
  if (path.empty()) return {};
  if (desktop_entries::hasDesktopEntryName(path)) {
    if (auto entry = desktop_entries::applicationAtPath(path); entry && !entry->name.empty()) {
      return entry->name;
    }
  }
  std::u16string name = ustr::lastPathComponent(ustr::fromUtf8(path));
  for (std::u16string_view extension : {u".app", u".prefPane"}) {
    if (name.size() > extension.size() &&
        std::u16string_view(name).substr(name.size() - extension.size()) == extension &&
        isBundleFolder(path)) {
      return name.substr(0, name.size() - extension.size());
    }
  }
  return name;
}

std::string NSFileManager::immutableHelperPath() {
  if (helperOverride()) return *helperOverride();
  std::filesystem::path exe = paths::executablePath();
  if (!exe.empty()) {
    std::string beside = (exe.parent_path() / kHelperName).string();
    if (isExecutableFile(beside)) return beside;
  }
  std::string installed = (install_layout::current().helpers / kHelperName).string();
  return isExecutableFile(installed) ? installed : std::string();
}

// Passing nullopt brings the normal search back.
void NSFileManager::setImmutableHelperForTesting(std::optional<std::string> path) {
  helperOverride() = std::move(path);
}

OpenedFolder::OpenedFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

OpenedFolder::~OpenedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<OpenedFolder> OpenedFolder::open(const std::string& path, std::string* error) {
  auto fail = [&](std::string reason) -> std::unique_ptr<OpenedFolder> {
    if (error) *error = std::move(reason);
    return nullptr;
  };
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::size_t slash = trimmed.rfind('/');
  if (trimmed.empty() || trimmed[0] != '/') return fail(path + ": not an absolute path");
  if (trimmed == "/") return fail(path + ": the root folder");
  std::string parent = slash == 0 ? "/" : trimmed.substr(0, slash);
  std::string name = trimmed.substr(slash + 1);
  if (name == "." || name == "..") return fail(path + ": not a folder's own name");

  UniqueFd parentFd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parentFd.get() < 0) return fail(errnoText(parent, errno));
  UniqueFd fd(::openat(parentFd.get(), name.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    int code = errno;
    struct stat st {};
    if (::fstatat(parentFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return fail(trimmed + ": is a symbolic link");
      if (!S_ISDIR(st.st_mode)) return fail(trimmed + ": is not a folder");
    }
    return fail(errnoText(trimmed, code));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errnoText(trimmed, errno));
  Place place;
  if (int code = placeOf(fd.get(), "", place); code != 0) return fail(errnoText(trimmed, code));
  std::unique_ptr<OpenedFolder> folder(new OpenedFolder(fd.release(), trimmed));
  folder->owner_ = st.st_uid;
  folder->device_ = place.device;
  folder->mount_ = place.mount;
  if (error) error->clear();
  return folder;
}

std::unique_ptr<OpenedFolder> OpenedFolder::openBelow(const std::string& base,
                                                      const std::vector<std::string>& components,
                                                      std::string* error, bool* missing) {
  if (missing) *missing = false;
  auto fail = [&](std::string reason, bool gone = false) -> std::unique_ptr<OpenedFolder> {
    if (error) *error = std::move(reason);
    if (missing) *missing = gone;
    return nullptr;
  };
  if (base.empty() || base[0] != '/') return fail(base + ": not an absolute path");
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(base, ec);
  if (ec) return fail(base + ": " + ec.message(), ec == std::errc::no_such_file_or_directory);
  UniqueFd fd(::open(real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errnoText(real.string(), errno), errno == ENOENT);
  std::string path = real.string();
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& name = components[i];
    std::string here = (path == "/" ? "" : path) + "/" + name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      return fail(here + ": not a folder's own name");
    }
    bool last = i + 1 == components.size();
    // Folders on the way are only passed through; the folder itself is opened for real.
    int flags =
        (last ? O_RDONLY | O_NONBLOCK | O_NOCTTY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd next(::openat(fd.get(), name.c_str(), flags));
    if (next.get() < 0) {
      int code = errno;
      struct stat st {};
      if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return fail(here + ": is a symbolic link");
        if (!S_ISDIR(st.st_mode)) return fail(here + ": is not a folder");
      }
      return fail(errnoText(here, code), code == ENOENT);
    }
    fd = std::move(next);
    path = here;
  }
  if (components.empty()) {
    UniqueFd opened(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (opened.get() < 0) return fail(errnoText(path, errno));
    fd = std::move(opened);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errnoText(path, errno));
  Place place;
  if (int code = placeOf(fd.get(), "", place); code != 0) return fail(errnoText(path, code));
  std::unique_ptr<OpenedFolder> folder(new OpenedFolder(fd.release(), path));
  folder->owner_ = st.st_uid;
  folder->device_ = place.device;
  folder->mount_ = place.mount;
  if (error) error->clear();
  return folder;
}

std::string OpenedFolder::name() const { return path_.substr(path_.rfind('/') + 1); }

bool OpenedFolder::setPermissions(unsigned mode, std::string* error) {
  if (mode > 07777) {
    if (error) *error = "permissions need a number from 0 to 07777";
    return false;
  }
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
    if (error) *error = errnoText("cannot change the permissions of " + path_, errno);
    return false;
  }
  if (error) error->clear();
  return true;
}

std::optional<std::vector<std::string>> OpenedFolder::childNames(unsigned options,
                                                                 std::string* error) {
  // A duplicate, because closedir closes the descriptor it reads; it shares the read position,
  // hence the rewind.
  int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    if (error) *error = errnoText("cannot list " + path_, errno);
    return std::nullopt;
  }
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    if (error) *error = errnoText("cannot list " + path_, errno);
    ::close(copy);
    return std::nullopt;
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  int code = 0;
  for (;;) {
    // readdir tells the end from an error only through errno.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      code = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if ((options & NSDirectoryEnumerationSkipsHiddenFiles) && name[0] == '.') continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  if (code != 0) {
    if (error) *error = errnoText("cannot list " + path_, code);
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  if (error) error->clear();
  return names;
}

bool OpenedFolder::removeChild(const std::string& name, std::string* error) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    if (error) *error = errnoText("cannot remove \"" + name + "\" from " + path_, EINVAL);
    return false;
  }
  if (forbidsRemoval(fd_)) {
    if (error) *error = errnoText("cannot remove " + path_ + "/" + name, EPERM);
    return false;
  }
  Place boundary{device_, mount_};
  int code = removeAt(fd_, name.c_str(), 0, &boundary);
  if (code != 0) {
    if (error) {
      *error = code == EXDEV ? "did not remove " + path_ + "/" + name +
                                   ": it holds another file system or mount"
                             : errnoText("cannot remove " + path_ + "/" + name, code);
    }
    return false;
  }
  if (error) error->clear();
  return true;
}

std::optional<bool> OpenedFolder::isImmutable() const {
  int flags = 0;
  if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return std::nullopt;
  return (flags & FS_IMMUTABLE_FL) != 0;
}

bool OpenedFolder::setImmutable(bool on, std::string* error) {
  const char* verb = on ? "set" : "clear";
  int code = inode_flags::setImmutable(fd_, on);
  if (code != 0 && code != EPERM) {
    if (error) {
      *error = errnoText(std::string("cannot ") + verb + " the immutable flag of " + path_, code);
    }
    return false;
  }
  if (code == EPERM) {
    // The helper takes a path. The kernel's name for this descriptor is the folder's real path
    // with no link in it, which is what the helper insists on.
    std::error_code ec;
    std::string real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd_), ec);
    if (ec || real.empty() || real[0] != '/') {
      if (error) *error = path_ + ": cannot tell the folder's real path for the helper";
      return false;
    }
    if (std::string reason = runHelper(on, real); !reason.empty()) {
      if (error) *error = reason;
      return false;
    }
  }
  if (isImmutable() != on) {
    if (error) *error = std::string("the immutable flag of ") + path_ + " did not " + verb;
    return false;
  }
  if (error) error->clear();
  return true;
}
