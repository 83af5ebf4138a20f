// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux inode flag that stands for the owner-settable immutable flag, read and changed on an
// open descriptor. Shared by the file manager and its small privileged helper, so both change
// that one bit and keep every other flag of the inode as it is.
#pragma once

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace inode_flags {

// Sets or clears FS_IMMUTABLE_FL on the inode behind fd. Returns 0, or the errno of the call that
// failed (EPERM without CAP_LINUX_IMMUTABLE, ENOTTY on a file system without inode flags).
inline int setImmutable(int fd, bool on) noexcept {
  // The kernel's interface takes an int here, whatever the request's declared type says.
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return errno;
  int wanted = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  if (wanted == flags) return 0;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0) return errno;
  return 0;
}

}  // namespace inode_flags
