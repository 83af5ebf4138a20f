// deskcraft-immutable-helper: sets or clears the immutable flag of one folder for that folder's
// unprivileged owner. Linux lets only CAP_LINUX_IMMUTABLE change the flag, so this program carries
// that one file capability (set by the install step) and nothing else of the platform. It takes
// exactly "set PATH" or "clear PATH" with an absolute PATH, opens it with O_DIRECTORY|O_NOFOLLOW
// and acts only when the calling real user owns what it opened; everything else is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/inode_flags.h"

namespace {

enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kRefused = 3 };

int usage() {
  std::fputs("usage: deskcraft-immutable-helper set|clear /absolute/path/to/folder\n", stderr);
  return kUsage;
}

int refuse(const char* path, const char* why) {
  std::fprintf(stderr, "refused %s: %s\n", path, why);
  return kRefused;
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
  if (path[0] != '/') return usage();

  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    if (error == ENOTDIR) return refuse(path, "not a folder");
    if (error == ELOOP) return refuse(path, "a symbolic link");
    return refuse(path, std::strerror(error));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(path, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return refuse(path, "not a folder");
  // The check is made on the opened inode itself, so a rename between check and change cannot
  // redirect the change to somebody else's folder.
  if (st.st_uid != ::getuid()) return refuse(path, "not owned by the calling user");

  if (int error = inodeflags::setImmutable(fd, on); error != 0) {
    std::fprintf(stderr, "cannot %s the immutable flag of %s: %s\n", on ? "set" : "clear", path,
                 std::strerror(error));
    ::close(fd);
    return kFailed;
  }
  ::close(fd);
  return kDone;
}
