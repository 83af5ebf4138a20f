// SPDX-License-Identifier: GPL-3.0-or-later
// One property-list file holding a dictionary of settings: read lazily, re-read when the file
// changes on disk, and written by merging this process's changes into what the file holds at that
// moment, under a lock that every writer of the file takes. User defaults and preference domains
// are built on it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "foundation/cftypes.h"

class PlistStore {
 public:
  // A settings file is a few kilobytes. A larger one is not read (it reads as empty and is kept
  // aside at the next write): it is read again after every change, by Quillbell at a key press.
  // No write makes a file larger than this, so that what is stored can always be read back.
  static constexpr std::size_t kMaxFileSize = std::size_t{8} << 20;

  explicit PlistStore(std::filesystem::path file);

  // The value under a key, or absent: this process's change when it made one, else the file's.
  // A file that is missing or cannot be read reads as empty (the latter is logged once).
  CFTypeRef valueForKey(const std::u16string& key);
  // Changes the value in memory only; absent removes the key.
  void setValueForKey(const std::u16string& key, CFTypeRef value);
  // Whether values were set since the last successful write.
  bool hasChanges() const noexcept { return !changes_.empty(); }
  // Writes this process's changes, merged into the file as it is now, with the lock held: keys
  // this process did not change keep the file's values. A key changed here and elsewhere takes
  // this process's value, except an array that both sides extended, which gets both extensions.
  // A file that exists but cannot be read is first kept aside as <name>.unreadable-<time> (and
  // that is logged), never replaced unseen. Empty on success, else a text naming the failure; on
  // failure the file on disk keeps its previous contents and the changes stay for the next write,
  // except when the file would grow past kMaxFileSize: those changes could never be written nor
  // read back, so they are dropped and the values read are the file's again.
  std::string write();

  const std::filesystem::path& file() const noexcept { return file_; }

 private:
  struct Stamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const Stamp& o) const {
      return exists == o.exists && inode == o.inode && size == o.size &&
             mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
  };
  // A change not yet written, with the value it replaced as this process last read it.
  struct Change {
    CFTypeRef base;
    CFTypeRef value;
  };
  Stamp stampOfFile() const;
  void reloadIfChanged();

  std::filesystem::path file_;
  CFDictionary::Entries disk_;
  std::map<std::u16string, Change> changes_;
  Stamp stamp_;
  bool loaded_ = false;
};
