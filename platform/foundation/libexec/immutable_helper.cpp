// SPDX-License-Identifier: GPL-3.0-or-later
// deskcraft-immutable-helper: sets or clears the immutable flag of one saved-state folder for
// that folder's unprivileged owner. Linux lets only CAP_LINUX_IMMUTABLE change the flag, so this
// program carries that one file capability (set by the install step) and does that one job:
//
//   deskcraft-immutable-helper set|clear /absolute/path/to/Name.savedState
//
// It acts only on a directory whose name ends in ".savedState" (with something before it),
// owned by the calling real user, that lies in one of that user's own saved-state folders:
//   <home>/.../Library/Saved Application State/<Name>.savedState
//   <home>/.../Library/Containers/<Id>/Data/Library/Saved Application State/<Id>.savedState
// where <home> is the user's home folder as the user database gives it (never the caller's
// environment, which the caller chooses), its links resolved. The whole path is reached from "/"
// with no symbolic link in any component: each component is opened relative to the one before
// with O_NOFOLLOW. The exit statuses are in foundation/immutable_helper_status.h.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/immutable_helper_status.h"
#include "foundation/inode_flags.h"

namespace {

using namespace immutable_helper;

constexpr std::string_view kSuffix = ".savedState";

int usage() {
  std::fputs("usage: deskcraft-immutable-helper set|clear /absolute/path/to/Name.savedState\n",
             stderr);
  return kUsage;
}

int refuse(const char* path, int status, const char* why) {
  std::fprintf(stderr, "refused %s: %s\n", path, why);
  return status;
}

// A privileged program must not write its messages into whatever a caller left open as fd 2,
// nor hand a descriptor it inherited to anything.
void sanitizeDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = ::open("/dev/null", O_RDWR);
      if (opened > 2) ::close(opened);
    }
  }
  ::close_range(3, ~0U, 0);
}

// The components of an absolute path; false for "." or ".." (a path that says where it goes
// only after it went elsewhere). Empty components (doubled slashes) are dropped.
bool components(std::string_view path, std::vector<std::string>& out) {
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return false;
    if (!part.empty()) out.emplace_back(part);
    start = end + 1;
  }
  return true;
}

// The calling user's home folder as the user database gives it, links resolved, as components;
// false when there is none to speak of (no entry, the root folder, a relative or missing one).
bool homeComponents(std::vector<std::string>& out) {
  errno = 0;
  const passwd* entry = ::getpwuid(::getuid());
  if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/') return false;
  char resolved[PATH_MAX];
  if (!::realpath(entry->pw_dir, resolved)) return false;
  return components(resolved, out) && !out.empty();
}

// Whether the components name a saved-state folder of one of the user's Library folders inside
// the home folder: .../Library/Saved Application State/<Name>.savedState, or a container's
// .../Library/Containers/<Id>/Data/Library/Saved Application State/<Id>.savedState.
bool inOwnSavedState(const std::vector<std::string>& parts, const std::vector<std::string>& home) {
  if (parts.size() <= home.size() || !std::equal(home.begin(), home.end(), parts.begin())) {
    return false;
  }
  std::size_t below = parts.size() - home.size();
  auto at = [&](std::size_t fromEnd) -> const std::string& {
    return parts[parts.size() - 1 - fromEnd];
  };
  if (below < 3 || at(1) != "Saved Application State" || at(2) != "Library") return false;
  // Directly in the Library's saved-state folder, or in a container's whose Library is that one.
  if (below >= 7 && at(3) == "Data" && at(5) == "Containers" && at(6) == "Library") {
    return at(0) == at(4) + std::string(kSuffix);
  }
  return true;
}

// Why opening name in dirfd failed, as an exit status, after printing it.
int openFailure(const char* path, int dirfd, const char* name, int error) {
  struct stat st {};
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return refuse(path, kLink, "a symbolic link in the path");
    if (!S_ISDIR(st.st_mode)) return refuse(path, kNotDirectory, "not a folder");
  }
  if (error == ELOOP) return refuse(path, kLink, "a symbolic link in the path");
  if (error == ENOTDIR) return refuse(path, kNotDirectory, "not a folder");
  return refuse(path, kCannotOpen, std::strerror(error));
}

}  // namespace

int main(int argc, char** argv) {
  sanitizeDescriptors();
  if (argc != 3) return usage();
  bool on;
  if (std::strcmp(argv[1], "set") == 0) {
    on = true;
  } else if (std::strcmp(argv[1], "clear") == 0) {
    on = false;
  } else {
    return usage();
  }
  const char* path = argv[2];
  std::vector<std::string> parts;
  if (path[0] != '/' || !components(path, parts) || parts.empty()) return usage();
  const std::string& name = parts.back();
  if (name.size() <= kSuffix.size() || !std::string_view(name).ends_with(kSuffix)) {
    return refuse(path, kNotSavedState, "not a folder named *.savedState");
  }
  std::vector<std::string> home;
  if (!homeComponents(home)) {
    return refuse(path, kOutsideSavedState, "the calling user has no home folder");
  }
  if (!inOwnSavedState(parts, home)) {
    return refuse(path, kOutsideSavedState,
                  "not in the calling user's own saved-state folders (Library/Saved Application "
                  "State in the home folder)");
  }

  // Walk down from the root, never following a link, so that the folder reached is the one the
  // path names and no link anywhere can redirect the change.
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return refuse(path, kCannotOpen, std::strerror(errno));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    // Components on the way need only be passed through; the folder itself is opened for real,
    // which the flag's ioctl needs. O_DIRECTORY keeps device nodes from being opened at all.
    int flags =
        (last ? O_RDONLY | O_NONBLOCK | O_NOCTTY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(fd, parts[i].c_str(), flags);
    if (next < 0) {
      int status = openFailure(path, fd, parts[i].c_str(), errno);
      ::close(fd);
      return status;
    }
    ::close(fd);
    fd = next;
  }

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return refuse(path, kCannotOpen, std::strerror(error));
  }
  if (!S_ISDIR(st.st_mode)) {
    ::close(fd);
    return refuse(path, kNotDirectory, "not a folder");
  }
  // The check is made on the opened inode itself, so a rename between check and change cannot
  // redirect the change to somebody else's folder.
  if (st.st_uid != ::getuid()) {
    ::close(fd);
    return refuse(path, kNotOwner, "not owned by the calling user");
  }

  if (int error = inode_flags::setImmutable(fd, on); error != 0) {
    std::fprintf(stderr, "cannot %s the immutable flag of %s: %s\n", on ? "set" : "clear", path,
                 std::strerror(error));
    ::close(fd);
    return kFailed;
  }
  ::close(fd);
  return kDone;
}
