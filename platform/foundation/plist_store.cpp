// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file behind user defaults and preference domains.
#include "foundation/plist_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/plist.h"
#include "foundation/unique_fd.h"

namespace {

// Keeps a settings file and this process's unsaved edits together. disk_ holds the contents last
// read, changes_ the edits laid over them, and stamp_ shows when disk_ is out of date. Lookups
// compare the stamp first, while setting a value only records an edit. write() takes the lock,
// reads the file anew, merges the edits in, saves, and only then drops them. A missing file counts
// as empty; an unreadable one also reads as empty, but must be set aside before it is replaced.
enum class Reading { missing, read, unreadable };

// Reads the settings dictionary of a file; *problem says why one that exists could not be read.
Reading readSettings(const std::filesystem::path& file, CFDictionary::Entries* entries,
                     std::string* problem) {
  // Cleared first, so that a missing or unreadable file leaves no earlier entries behind.
  entries->clear();
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the regular-file
  // test below then refuses it.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Reading::missing;
    *problem = errnoText("cannot open it", errno);
    return Reading::unreadable;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    *problem = errnoText("cannot examine it", errno);
    return Reading::unreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    *problem = "it is not a regular file";
    return Reading::unreadable;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > PlistStore::kMaxFileSize) {
    *problem = "it is larger than " + std::to_string(PlistStore::kMaxFileSize) + " bytes";
    return Reading::unreadable;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *problem = errnoText("cannot read it", errno);
      return Reading::unreadable;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    // The file can grow after fstat, so the limit is applied again to what was really read.
    if (bytes.size() > PlistStore::kMaxFileSize) {
      *problem = "it is larger than " + std::to_string(PlistStore::kMaxFileSize) + " bytes";
      return Reading::unreadable;
    }
  }
  std::string failure;
  CFTypeRef root = plist::parse(bytes, &failure);
  auto dict = cf::as<CFDictionary>(root);
  if (!dict) {
    *problem = root ? "its root is not a dictionary"
                    : "it is not a property list we can keep (" + failure + ")";
    return Reading::unreadable;
  }
  *entries = dict->entries();
  return Reading::read;
}

// Keeps an unreadable settings file under a name of its own beside it. A second link keeps the
// file in place for readers until the new one replaces it; where links are not possible it is
// renamed.
std::string keepAside(const std::filesystem::path& file, std::filesystem::path* kept) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = file.string() + ".unreadable-" + stamp;
    // Further copies within the same second get -1, -2 and so on up to -99.
    if (attempt > 0) name += "-" + std::to_string(attempt);
    // link fails with EEXIST instead of replacing, so an earlier copy is not lost.
    if (::link(file.c_str(), name.c_str()) == 0) {
      *kept = name;
      return {};
    }
    error = errno;
    if (error == EEXIST) continue;
    // rename would silently replace an existing file, hence the check that the name is free.
    if (::access(name.c_str(), F_OK) != 0 && ::rename(file.c_str(), name.c_str()) == 0) {
      *kept = name;
      return {};
    }
    error = errno;
    break;
  }
  return errnoText("cannot keep a copy of it", error);
}

// Temporary files are only made with the lock held, so one found while holding it was left by a
// writer that died.
void removeStaleTemporaries(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  // Must match the temporary names that paths::writeFileAtomically makes, or leftovers would stay.
  std::string prefix = file.filename().string() + ".tmp.";
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  // Cleaning up is optional: a folder that cannot be listed does not stop the write.
  if (!dir) return;
  int dirFd = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() > prefix.size() && name.starts_with(prefix)) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// An empty prefix matches any list. Identical references skip the comparison of contents.
bool isPrefix(const std::vector<CFTypeRef>& prefix, const std::vector<CFTypeRef>& items) {
  if (prefix.size() > items.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] != items[i] && !CFEqual(prefix[i], items[i])) return false;
  }
  return true;
}

// This process's value for a key that may have changed on disk since it was read. Two processes
// that each appended to the same list (or each started it) both keep their entries; otherwise
// this process's value wins.
CFTypeRef merged(const CFTypeRef& base, const CFTypeRef& mine, const CFTypeRef& theirs) {
  // With base [a], mine [a, b] and theirs [a, c] the result is [a, c, b]. An absent base counts as
  // an empty list, which lets two processes that both started the list keep their entries. If a
  // side dropped or altered an earlier item, as with base [a, b] and mine [b], the prefix test
  // fails and mine is taken whole.
  auto b = base ? cf::as<CFArray>(base) : cf::array();
  auto m = cf::as<CFArray>(mine);
  auto t = cf::as<CFArray>(theirs);
  if (!b || !m || !t || !isPrefix(b->items(), m->items()) || !isPrefix(b->items(), t->items())) {
    return mine;
  }
  std::vector<CFTypeRef> items = t->items();
  items.insert(items.end(), m->items().begin() + static_cast<std::ptrdiff_t>(b->items().size()),
               m->items().end());
  return cf::array(std::move(items));
}

}  // namespace

PlistStore::PlistStore(std::filesystem::path file) : file_(std::move(file)) {}

PlistStore::Stamp PlistStore::stampOfFile() const {
  Stamp stamp;
  struct stat st {};
  // When stat fails the stamp keeps its defaults and so equals that of a missing file.
  if (::stat(file_.c_str(), &st) == 0) {
    stamp.exists = true;
    // An atomic write puts a different file under the name, so the inode can reveal a change that
    // size and time do not.
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
  }
  return stamp;
}

void PlistStore::reloadIfChanged() {
  // Taken before reading: if the file changes in between, the next call sees another stamp and
  // reads again.
  Stamp now = stampOfFile();
  // loaded_ is needed because the stamp of a missing file equals the initial stamp_.
  if (loaded_ && now == stamp_) return;
  loaded_ = true;
  // Stored even when the read fails, so an unreadable file is logged once for each change of it
  // and not at every lookup.
  stamp_ = now;
  std::string problem;
  if (readSettings(file_, &disk_, &problem) == Reading::unreadable) {
    platformLog("cannot read settings from " + file_.string() + ": " + problem +
                "; reading them as empty, the file is left as it is");
  }
}

CFTypeRef PlistStore::valueForKey(const std::u16string& key) {
  reloadIfChanged();
  // An edit with an absent value is a removal and hides what the file holds.
  if (auto change = changes_.find(key); change != changes_.end()) return change->second.value;
  auto it = disk_.find(key);
  return it == disk_.end() ? nullptr : it->second;
}

void PlistStore::setValueForKey(const std::u16string& key, CFTypeRef value) {
  // The base is the value as the caller last saw it, so no re-read comes first.
  if (!loaded_) reloadIfChanged();
  // Only the first edit of a key records the base. With x on disk, setting y and then z leaves
  // base x and value z, which is what the merge has to compare.
  auto [change, added] = changes_.try_emplace(key);
  if (added) {
    auto it = disk_.find(key);
    change->second.base = it == disk_.end() ? nullptr : it->second;
  }
  change->second.value = std::move(value);
}

std::string PlistStore::write() {
  std::filesystem::path folder = file_.parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return "cannot create " + folder.string() + ": " + ec.message();
    ::chmod(folder.c_str(), 0700);
  }
  std::string lockName = file_.string() + ".lock";
  UniqueFd lock(::open(lockName.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return errnoText("cannot open the lock file " + lockName, errno);
  struct stat lockStat {};
  if (::fstat(lock.get(), &lockStat) != 0 || !S_ISREG(lockStat.st_mode)) {
    return "the lock file " + lockName + " is not a regular file";
  }
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return errnoText("cannot lock " + lockName, errno);
  }
  removeStaleTemporaries(file_);

  CFDictionary::Entries entries;
  std::string problem;
  if (readSettings(file_, &entries, &problem) == Reading::unreadable) {
    std::filesystem::path kept;
    std::string error = keepAside(file_, &kept);
    if (!error.empty()) {
      return "the file cannot be read (" + problem + ") and is left as it is: " + error;
    }
    platformLog("cannot read settings from " + file_.string() + ": " + problem + "; kept it as " +
                kept.string() + " before writing new settings");
  }
  for (const auto& [key, change] : changes_) {
    auto theirs = entries.find(key);
    CFTypeRef value =
        merged(change.base, change.value, theirs == entries.end() ? nullptr : theirs->second);
    if (value) {
      entries[key] = std::move(value);
    } else {
      entries.erase(key);
    }
  }
  std::string failure;
  auto xml = plist::toXml(cf::dictionary(entries), &failure);
  if (!xml) return "the settings hold " + failure + ", which the file cannot carry";
  if (xml->size() > kMaxFileSize) {
    changes_.clear();
    return "the settings would take " + std::to_string(xml->size()) + " bytes, more than the " +
           std::to_string(kMaxFileSize) + " a settings file may hold; the change is not kept";
  }
  std::string error = paths::writeFileAtomically(file_, *xml);
  if (!error.empty()) return error;
  disk_ = std::move(entries);
  changes_.clear();
  stamp_ = stampOfFile();
  loaded_ = true;
  return {};
}
