// SPDX-License-Identifier: GPL-3.0-or-later
// Test support on real files.
#include "fs_fixture.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <gtest/gtest.h>

#include "testing/process.h"

namespace fs_test {
namespace {

// Gives tests a throwaway home on the real file system, with tools to change inode flags,
// ownership and modes in it. TempHome points the environment variables listed here into its
// folder, keeps their earlier values, and on destruction removes the tree and puts those values
// back. Flag reads and writes open the item through openForFlags, and forced removal runs
// unlockTree over the tree before deleting it. Commands for another user or mount namespace are
// built by putting a launcher in front of the arguments.
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                  "XDG_RUNTIME_DIR"};

// The type is checked before opening, so links, devices and pipes give -1 unopened. O_NOFOLLOW and
// O_NONBLOCK cover an item swapped after lstat: a link makes open fail, and a FIFO does not block.
// The caller closes the descriptor.
int openForFlags(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return -1;
  return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

void unlockTree(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) return;
  // The flags go before the chmod because the kernel refuses a mode change on an immutable or
  // append-only inode. The chmod in turn goes before the loop, which needs read and search
  // permission on the folder.
  setInodeFlag(path, FS_IMMUTABLE_FL, false);
  setInodeFlag(path, FS_APPEND_FL, false);
  if (!S_ISDIR(st.st_mode)) return;
  ::chmod(path.c_str(), 0700);
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    unlockTree(it->path());
  }
}

}  // namespace

bool isRoot() { return ::geteuid() == 0; }

TempHome::TempHome() : folder_("lethe-test-") {
  if (!folder_) std::abort();
  const fs::path& root = folder_.path();
  ::chmod(root.c_str(), 0755);
  for (const auto& folder : {home(), config(), data(), dataDirs()}) fs::create_directories(folder);
  fs::create_directories(root / "run");
  ::chmod((root / "run").c_str(), 0700);
  std::map<std::string, std::string> values{{"HOME", home().string()},
                                            {"XDG_CONFIG_HOME", config().string()},
                                            {"XDG_DATA_HOME", data().string()},
                                            {"XDG_DATA_DIRS", dataDirs().string()},
                                            {"XDG_RUNTIME_DIR", (root / "run").string()}};
  // An unset variable is stored as nullopt, apart from one set to an empty string, so the
  // destructor can unset it again.
  for (const char* name : kVariables) {
    const char* old = std::getenv(name);
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(name, values[name].c_str(), 1);
  }
}

TempHome::~TempHome() {
  // Unlocked first: the folder's own removal cannot clear inode flags.
  removeTreeForcibly(root());
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void removeTreeForcibly(const fs::path& path) {
  unlockTree(path);
  std::error_code ec;
  // A link is removed itself, not its target, which matches unlockTree leaving links alone. Errors
  // end in ec and are dropped, so this can run from a destructor.
  fs::remove_all(path, ec);
}

std::optional<int> inodeFlags(const fs::path& path) {
  int fd = openForFlags(path);
  if (fd < 0) return std::nullopt;
  int flags = 0;
  int rc = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  ::close(fd);
  if (rc != 0) return std::nullopt;
  return flags;
}

// An unreadable item gives nullopt, which equals neither true nor false, so a test expecting
// either value fails on it.
std::optional<bool> immutableFlag(const fs::path& path) {
  auto flags = inodeFlags(path);
  if (!flags) return std::nullopt;
  return (*flags & FS_IMMUTABLE_FL) != 0;
}

bool setInodeFlag(const fs::path& path, int flag, bool on) {
  int fd = openForFlags(path);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // FS_IOC_SETFLAGS replaces the whole set, so the current flags are read first and one change
    // is merged in. Clearing 0x10 from 0x90 writes back 0x80.
    flags = on ? (flags | flag) : (flags & ~flag);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

int permissions(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Missing parent folders are made first because ofstream creates only the file. Empty bytes still
// create or truncate it.
void writeFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void chownTree(const fs::path& path, uid_t uid, gid_t gid) {
  if (::lchown(path.c_str(), uid, gid) != 0) {
    ADD_FAILURE() << "cannot give " << path << " to user " << uid << ": " << std::strerror(errno);
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    chownTree(it->path(), uid, gid);
  }
}

std::string builtHelper() {
  std::string why;
  std::string helper = testing_support::runnableByUnprivileged(DESKCRAFT_IMMUTABLE_HELPER, &why);
  if (helper.empty()) {
    ADD_FAILURE() << why;
    return DESKCRAFT_IMMUTABLE_HELPER;
  }
  return helper;
}

std::string capableHelperCopy(const fs::path& folder, std::string* error) {
  fs::path copy = folder / "deskcraft-immutable-helper";
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::copy_file(DESKCRAFT_IMMUTABLE_HELPER, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    if (error) *error = "cannot copy the helper: " + ec.message();
    return {};
  }
  ::chmod(copy.c_str(), 0755);
  int status = testing_support::run({"setcap", "cap_linux_immutable=ep", copy.string()},
                                    testing_support::environmentWith({}));
  if (status != 0) {
    if (error) *error = "setcap failed with status " + std::to_string(status);
    return {};
  }
  return copy.string();
}

int runUnprivileged(const std::vector<std::string>& argv, std::string* output) {
  std::vector<std::string> command{"setpriv", "--reuid=" + std::to_string(kUnprivilegedUid),
                                   "--regid=" + std::to_string(kUnprivilegedGid), "--clear-groups"};
  command.insert(command.end(), argv.begin(), argv.end());
  if (!argv.empty()) {
    std::string why;
    std::string program = testing_support::runnableByUnprivileged(argv[0], &why);
    if (program.empty()) {
      ADD_FAILURE() << why;
      return -1;
    }
    command[4] = program;
  }
  return testing_support::run(command, testing_support::environmentWith({}), output);
}

int runUnprivilegedWithHome(const fs::path& home, const std::vector<std::string>& argv,
                            std::string* output) {
  std::ifstream real("/etc/passwd");
  std::ostringstream entries;
  std::string line;
  while (std::getline(real, line)) {
    // name:password:uid:gid:gecos:home:shell; the user's own entry is replaced.
    std::size_t second = line.find(':', line.find(':') + 1);
    std::size_t third = second == std::string::npos ? second : line.find(':', second + 1);
    if (third != std::string::npos &&
        line.substr(second + 1, third - second - 1) == std::to_string(kUnprivilegedUid)) {
      continue;
    }
    entries << line << "\n";
  }
  entries << "nobody:x:" << kUnprivilegedUid << ":" << kUnprivilegedGid
          << ":nobody:" << home.string() << ":/usr/sbin/nologin\n";
  fs::path passwd = home / ".test-passwd";
  writeFile(passwd, entries.str());
  ::chmod(passwd.c_str(), 0644);
  std::vector<std::string> command{"unshare",
                                   "-m",
                                   "--propagation",
                                   "private",
                                   "sh",
                                   "-c",
                                   "mount --bind \"$0\" /etc/passwd && exec setpriv --reuid=" +
                                       std::to_string(kUnprivilegedUid) + " --regid=" +
                                       std::to_string(kUnprivilegedGid) + " --clear-groups \"$@\"",
                                   passwd.string()};
  command.insert(command.end(), argv.begin(), argv.end());
  return testing_support::run(command, testing_support::environmentWith({}), output);
}

int runInPrivateMounts(const std::vector<std::string>& argv, std::string* output) {
  // A test that did not skip for it still says why it failed, rather than unshare's bare words.
  if (!privateMountsUnavailable().empty()) {
    ADD_FAILURE() << "this step " << privateMountsUnavailable();
    return -1;
  }
  return testing_support::run(testing_support::inPrivateMounts(argv),
                              testing_support::environmentWith({}), output);
}

}  // namespace fs_test
