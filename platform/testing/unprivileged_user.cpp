// SPDX-License-Identifier: GPL-3.0-or-later
// Programs for the unprivileged user: the access check in a child process, and the copies.
#include "testing/unprivileged_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <system_error>

#include "testing/temporary_folder.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

struct Copies {
  TemporaryFolder folder{"deskcraft-unprivileged-", "/tmp"};
  std::map<std::string, std::string> made;  // program -> its copy
};

}  // namespace

bool unprivilegedCanAccess(const fs::path& path, int mode) {
  if (::geteuid() != 0) return false;
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // Only calls that are safe after fork in a process that may have threads.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGid) != 0 ||
        ::setuid(kUnprivilegedUid) != 0) {
      ::_exit(2);
    }
    ::_exit(::access(path.c_str(), mode) == 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string runnableByUnprivileged(const std::string& program, std::string* why) {
  if (unprivilegedCanAccess(program, X_OK)) return program;
  static Copies copies;
  if (auto it = copies.made.find(program); it != copies.made.end()) return it->second;
  auto fail = [&](const std::string& reason) {
    if (why) {
      *why = "user " + std::to_string(kUnprivilegedUid) + " cannot start " + program +
             " (a folder on its way is closed to it, as a home folder of mode 0700 is), and " +
             reason;
    }
    return std::string();
  };
  if (!copies.folder) return fail("no folder for a copy could be made under /tmp");
  if (::chmod(copies.folder.path().c_str(), 0755) != 0 ||
      !unprivilegedCanAccess(copies.folder.path(), X_OK)) {
    return fail(copies.folder.path().string() + " is out of its reach too");
  }
  // One folder per copy, so that two programs of the same name do not meet.
  fs::path folder = copies.folder.path() / std::to_string(copies.made.size());
  fs::path copy = folder / fs::path(program).filename();
  std::error_code ec;
  fs::create_directory(folder, ec);
  if (!ec) fs::copy_file(program, copy, ec);
  if (ec) return fail("copying it to " + folder.string() + " failed: " + ec.message());
  ::chmod(folder.c_str(), 0755);
  ::chmod(copy.c_str(), 0755);
  if (!unprivilegedCanAccess(copy, X_OK)) return fail("its copy " + copy.string() + " is not");
  copies.made[program] = copy.string();
  return copy.string();
}

}  // namespace testing_support
