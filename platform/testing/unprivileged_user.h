// SPDX-License-Identifier: GPL-3.0-or-later
// What a test needs to run a step as the unprivileged user "nobody": whether that user can reach
// a file, and copies of the programs it is to run in a folder it can reach. A build tree inside a
// home folder of mode 0700 (root's, on Debian) is out of that user's reach, wherever it was
// cloned.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testing_support {

constexpr uid_t kUnprivilegedUid = 65534;
constexpr gid_t kUnprivilegedGid = 65534;

// Whether the unprivileged user, with no supplementary groups, may access PATH with MODE (R_OK,
// X_OK, ...), asked of the kernel by a child process that has become that user. Needs root; false
// otherwise.
bool unprivilegedCanAccess(const std::filesystem::path& path, int mode);

// PROGRAM itself when the unprivileged user can run it there; else a copy of it in a folder of
// mode 0755 under /tmp, made once for this process and removed when it ends. Empty, with the
// reason in *why, when neither can be had.
std::string runnableByUnprivileged(const std::string& program, std::string* why);

}  // namespace testing_support
