// SPDX-License-Identifier: GPL-3.0-or-later
// XDG folder lookup and the atomic file write used by every store of the platform.
#include "foundation/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "foundation/unique_fd.h"

namespace paths {
namespace {

// Finds the user's folders from the environment and replaces files without exposing half-written
// contents. The folder lookups accept a variable only when it starts with '/', so unset, empty and
// relative values alike lead to the fallback. No result is cached, so a changed environment shows
// at the next call. writeFileAtomically depends on its order: fill a temporary file, flush and
// close it, rename it over the target, then flush the folder.
std::filesystem::path absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value && value[0] == '/') return value;
  return {};
}

}  // namespace

std::filesystem::path homeFolder() {
  if (auto home = absoluteEnv("HOME"); !home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path configHome() {
  if (auto dir = absoluteEnv("XDG_CONFIG_HOME"); !dir.empty()) return dir;
  return homeFolder() / ".config";
}

std::filesystem::path dataHome() {
  if (auto dir = absoluteEnv("XDG_DATA_HOME"); !dir.empty()) return dir;
  return homeFolder() / ".local" / "share";
}

std::vector<std::filesystem::path> dataDirs() {
  const char* env = std::getenv("XDG_DATA_DIRS");
  std::string_view list = env && *env ? env : "/usr/local/share:/usr/share";
  std::vector<std::filesystem::path> dirs;
  // With "/a:b:/c" (7 characters) start goes 0, 3, 5 and then 8, which ends the loop; "b" is
  // dropped for being relative.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t colon = std::min(list.find(':', start), list.size());
    std::string_view dir = list.substr(start, colon - start);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
    start = colon + 1;
  }
  return dirs;
}

std::filesystem::path executablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::string writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return "cannot create " + folder.string() + ": " + ec.message();
    ::chmod(folder.c_str(), 0700);
  }
  // A name of its own: a process id is not unique across PID namespaces sharing the folder.
  std::string temp = file.string() + ".tmp.XXXXXX";
  // mkostemp replaces the six X inside temp itself, so the later steps use the real name.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return errnoText(("cannot create " + temp).c_str(), errno);
  auto fail = [&](const char* what) {
    // Saved first, because unlink may overwrite errno.
    int error = errno;
    ::unlink(temp.c_str());
    return errnoText(what, error);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write failed");
    }
    // write may take fewer bytes than asked, so the next pass resumes at done.
    done += static_cast<std::size_t>(n);
  }
  // The contents must reach the disk before the rename, or a crash could leave the target's name
  // on an incomplete file.
  if (::fsync(fd.get()) != 0) return fail("fsync failed");
  if (fd.close() != 0) return fail("close failed");
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail("rename failed");
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // EINVAL says that this folder does not support syncing, which is tolerated, as is a folder that
  // cannot be opened.
  if (dir.get() >= 0 && ::fsync(dir.get()) != 0 && errno != EINVAL) {
    return errnoText("fsync of the folder failed", errno);
  }
  return {};
}

}  // namespace paths
