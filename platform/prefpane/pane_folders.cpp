// SPDX-License-Identifier: GPL-3.0-or-later
// Pane folders on the file system: realpath for where a bundle is, and the copy on descriptors
// opened without following links, so that nothing in a bundle from outside can steer the copy.
#include "prefpane/pane_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/search_paths.h"
#include "foundation/ustring.h"

namespace pane_folders {
namespace {

namespace fs = std::filesystem;

// Deeper than any real bundle; a deeper tree is refused rather than walked.
constexpr int kMaxDepth = 32;

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string resolved(const std::string& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  return ec ? std::string() : real.string();
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string infoString(const BundleRef& bundle, const std::u16string& key) {
  auto value = cf::as<CFString>(bundle->objectForInfoDictionaryKey(key));
  return value ? ustr::toUtf8(value->value()) : std::string();
}

// Names compare as a user reads them: letter case and surrounding spaces aside.
QString comparable(const std::string& text) {
  return QString::fromStdString(text).simplified().toCaseFolded();
}

std::string errnoText(int error) { return std::strerror(error); }

// Writes all of the bytes, going on after short writes and signals.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

class Copier {
 public:
  // The text of the first failure, for the user.
  std::string failure;

  bool copyFolder(int from, int to, const std::string& relative, int depth) {
    if (depth > kMaxDepth) return fail("its folders are nested more than 32 deep", relative);
    int listing = ::dup(from);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
      if (listing >= 0) ::close(listing);
      return failErrno("reading", relative);
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    bool readFailed = errno != 0;
    ::closedir(dir);
    if (readFailed) return failErrno("reading", relative);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string child = relative.empty() ? name : relative + "/" + name;
      struct stat st {};
      if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return failErrno("reading", child);
      }
      if (S_ISLNK(st.st_mode)) return fail("it holds a link", child);
      if (S_ISDIR(st.st_mode)) {
        if (!copySubfolder(from, to, name, child, st, depth)) return false;
      } else if (S_ISREG(st.st_mode)) {
        if (!copyFile(from, to, name, child, st)) return false;
      } else {
        return fail("it holds something that is neither a file nor a folder", child);
      }
    }
    return true;
  }

 private:
  bool fail(const std::string& what, const std::string& relative) {
    failure = what + (relative.empty() ? std::string() : " (" + relative + ")");
    return false;
  }
  bool failErrno(const std::string& doing, const std::string& relative) {
    int error = errno;
    failure = doing + " " + (relative.empty() ? std::string("the bundle") : relative) +
              " failed: " + errnoText(error);
    return false;
  }

  bool copySubfolder(int from, int to, const std::string& name, const std::string& relative,
                     const struct stat& st, int depth) {
    int source = ::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) return failErrno("reading", relative);
    bool ok = false;
    // The owner keeps full rights on the copy's folders; nobody else gets to write.
    if (::mkdirat(to, name.c_str(), (st.st_mode & 0755) | 0700) != 0) {
      failErrno("writing", relative);
    } else if (int target =
                   ::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
               target < 0) {
      failErrno("writing", relative);
    } else {
      ok = copyFolder(source, target, relative, depth + 1);
      if (ok && ::fsync(target) != 0) ok = failErrno("writing", relative);
      ::close(target);
    }
    ::close(source);
    return ok;
  }

  bool copyFile(int from, int to, const std::string& name, const std::string& relative,
                const struct stat& listed) {
    // O_NONBLOCK: should the file turn into a pipe after it was looked at, opening it must not
    // wait for a writer; the check below then refuses it.
    int source = ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source < 0) return failErrno("reading", relative);
    struct stat st {};
    if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != listed.st_ino) {
      ::close(source);
      return fail("it changed while it was being copied", relative);
    }
    int target = ::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          (st.st_mode & 0755) | 0600);
    if (target < 0) {
      ::close(source);
      return failErrno("writing", relative);
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
      ssize_t got = ::read(source, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got < 0) {
        ok = failErrno("reading", relative);
        break;
      }
      if (got == 0) break;
      if (!writeAll(target, buffer, static_cast<std::size_t>(got))) {
        ok = failErrno("writing", relative);
        break;
      }
    }
    if (ok && ::fsync(target) != 0) ok = failErrno("writing", relative);
    if (::close(target) != 0 && ok) ok = failErrno("writing", relative);
    ::close(source);
    return ok;
  }
};

// Renames without replacing what is there; false with errno set.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: rename would replace an empty folder of that name.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void syncFolder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string userFolder() { return platform_data::userLibraryFolder() + "/PreferencePanes"; }

std::vector<Folder> folders() {
  std::vector<Folder> out;
  std::vector<std::string> seen;
  auto add = [&](const std::string& path, Origin origin) {
    std::string real = resolved(path);
    std::string key = real.empty() ? path : real;
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    seen.push_back(key);
    out.push_back({path, origin});
  };
  for (const std::u16string& folder :
       NSSearchPathForDirectoriesInDomains(NSPreferencePanesDirectory, NSSystemDomainMask, true)) {
    add(ustr::toUtf8(folder), Origin::system);
  }
  add(userFolder(), Origin::user);
  return out;
}

std::optional<Description> describe(const std::string& path, std::string* error) {
  auto fail = [error](std::string text) -> std::optional<Description> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  Description description;
  description.path = withoutTrailingSlash(path);
  if (fs::path(description.path).extension() != ".prefPane") {
    return fail("it is not a pane bundle (a folder whose name ends in .prefPane)");
  }
  description.resolved = resolved(description.path);
  if (description.resolved.empty() || !isFolder(description.resolved)) {
    return fail("it is not a folder");
  }
  BundleRef bundle = NSBundle::bundleWithPath(description.resolved);
  if (!bundle) return fail("it is not a folder");
  description.library = infoString(bundle, u"CFBundleExecutable");
  if (description.library.empty() || description.library.find('/') != std::string::npos) {
    return fail("its Info.plist names no library (CFBundleExecutable)");
  }
  description.identifier = infoString(bundle, u"CFBundleIdentifier");
  description.name = infoString(bundle, u"CFBundleName");
  if (description.name.empty()) {
    description.name =
        ustr::toUtf8(NSFileManager::defaultManager().displayNameAtPath(description.path));
  }
  return description;
}

std::optional<Folder> folderHolding(const std::string& path, std::string* resolvedPath) {
  std::string real = resolved(withoutTrailingSlash(path));
  if (real.empty() || !isFolder(real)) return std::nullopt;
  std::string parent = fs::path(real).parent_path().string();
  for (const Folder& folder : folders()) {
    if (resolved(folder.path) == parent) {
      if (resolvedPath) *resolvedPath = real;
      return folder;
    }
  }
  return std::nullopt;
}

std::optional<Refusal> systemPaneClashingWith(const Description& pane, const Listing& listing) {
  for (const Pane& other : listing.panes) {
    if (other.origin != Origin::system) continue;
    if (!pane.identifier.empty() &&
        comparable(pane.identifier) == comparable(other.bundle.identifier)) {
      return Refusal{
          pane, other.bundle,
          "its identifier " + pane.identifier + " is that of the system pane " + other.bundle.path};
    }
    if (comparable(pane.name) == comparable(other.bundle.name)) {
      return Refusal{
          pane, other.bundle,
          "its name “" + pane.name + "” is that of the system pane " + other.bundle.path};
    }
  }
  return std::nullopt;
}

Listing list() {
  Listing listing;
  for (const Folder& folder : folders()) {
    std::string real = resolved(folder.path);
    if (real.empty()) continue;
    std::vector<Description> found;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder.path, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const fs::path& entry = it->path();
      if (entry.extension() != ".prefPane" || entry.filename().string().front() == '.') continue;
      // A link to a bundle elsewhere is not in this folder.
      if (fs::path(resolved(entry.string())).parent_path() != real) continue;
      if (auto description = describe(entry.string(), nullptr)) {
        found.push_back(*description);
      } else if (isFolder(entry.string())) {
        // Listed all the same, so that opening it says what is wrong with it.
        Description broken;
        broken.path = entry.string();
        broken.resolved = resolved(entry.string());
        broken.name = ustr::toUtf8(NSFileManager::defaultManager().displayNameAtPath(broken.path));
        found.push_back(broken);
      }
    }
    std::sort(found.begin(), found.end(),
              [](const Description& a, const Description& b) { return a.path < b.path; });
    for (Description& description : found) {
      if (folder.origin == Origin::user) {
        if (auto clash = systemPaneClashingWith(description, listing)) {
          listing.refused.push_back(*clash);
          continue;
        }
      }
      listing.panes.push_back({std::move(description), folder.origin});
    }
  }
  return listing;
}

std::optional<std::string> installForUser(const Description& pane, std::string* error) {
  auto fail = [error](std::string text) -> std::optional<std::string> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  std::string folder = userFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("the folder " + folder + " cannot be made: " + ec.message());
  std::string name = fs::path(pane.path).filename().string();
  std::string destination = folder + "/" + name;
  struct stat st {};
  if (::lstat(destination.c_str(), &st) == 0) {
    return fail("a pane named " + name + " is already installed in " + folder);
  }

  std::string temporary = folder + "/." + name + ".install-XXXXXX";
  if (!::mkdtemp(temporary.data())) {
    return fail("writing in " + folder + " failed: " + errnoText(errno));
  }
  auto discard = [&temporary]() {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
  };
  // mkdtemp gives 0700; the copy's top folder takes the bundle's own bits like the rest.
  int source = ::open(pane.resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int target = ::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  Copier copier;
  bool ok = source >= 0 && target >= 0;
  if (!ok) {
    copier.failure = "reading the bundle failed: " + errnoText(errno);
  } else if (struct stat top{}; ::fstat(source, &top) == 0) {
    ::fchmod(target, (top.st_mode & 0755) | 0700);
  }
  ok = ok && copier.copyFolder(source, target, "", 0);
  if (ok && ::fsync(target) != 0) {
    ok = false;
    copier.failure = "writing the copy failed: " + errnoText(errno);
  }
  if (source >= 0) ::close(source);
  if (target >= 0) ::close(target);
  if (!ok) {
    discard();
    return fail(copier.failure);
  }
  if (!renameNoReplace(temporary, destination)) {
    int reason = errno;
    discard();
    if (reason == EEXIST || reason == ENOTEMPTY) {
      return fail("a pane named " + name + " is already installed in " + folder);
    }
    return fail("writing in " + folder + " failed: " + errnoText(reason));
  }
  syncFolder(folder);
  return destination;
}

}  // namespace pane_folders
