// SPDX-License-Identifier: GPL-3.0-or-later
// Regular files read without blocking on whatever else stands in their place.
#include "foundation/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace regular_file {

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string tooLarge(std::size_t limit) {
  return "is larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

Opened open(const std::string& path, std::size_t limit) {
  Opened result;
  // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer, for good.
  result.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (result.fd.get() < 0) {
    const int error = errno;
    result.outcome = error == ENOENT || error == ENOTDIR ? Outcome::missing : Outcome::refused;
    result.problem = errnoText("cannot be opened", error);
    return result;
  }
  struct stat st {};
  if (::fstat(result.fd.get(), &st) != 0) {
    result.problem = errnoText("cannot be examined", errno);
    result.fd.reset();
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.problem = std::string("is ") + kindOf(st.st_mode) + ", not a regular file";
    result.fd.reset();
    return result;
  }
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit) {
    result.problem = tooLarge(limit);
    result.fd.reset();
    return result;
  }
  // Reads from here on wait for the disk, as for any file; the descriptor goes back to blocking
  // so that a short read means the end.
  const int flags = ::fcntl(result.fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(result.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  result.size = static_cast<std::size_t>(st.st_size);
  result.outcome = Outcome::ok;
  return result;
}

Read read(const std::string& path, std::size_t limit) {
  Read result;
  Opened file = open(path, limit);
  result.outcome = file.outcome;
  result.problem = std::move(file.problem);
  if (file.outcome != Outcome::ok) return result;
  result.outcome = Outcome::refused;
  result.bytes.reserve(file.size);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.problem = errnoText("cannot be read", errno);
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    if (result.bytes.size() + static_cast<std::size_t>(n) > limit) {
      result.problem = tooLarge(limit);
      result.bytes.clear();
      return result;
    }
    result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  result.outcome = Outcome::ok;
  return result;
}

}  // namespace regular_file
