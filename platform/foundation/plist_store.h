// One property-list file holding a dictionary of settings: read lazily, re-read when the file
// changes on disk, written atomically. User defaults and preference domains are built on it.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "foundation/cftypes.h"

class PlistStore {
 public:
  explicit PlistStore(std::filesystem::path file);

  // The value under a key, or absent. A file that is missing or not a dictionary plist reads as
  // empty; it is left as it is until the next write.
  CFTypeRef valueForKey(const std::u16string& key);
  // Changes the value in memory only; absent removes the key.
  void setValueForKey(const std::u16string& key, CFTypeRef value);
  // Writes the whole dictionary. Empty on success, else a text naming the failure; on failure the
  // file on disk keeps its previous contents.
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
  Stamp stampOfFile() const;
  void reloadIfChanged();

  std::filesystem::path file_;
  CFDictionary::Entries entries_;
  Stamp stamp_;
  bool loaded_ = false;
};
