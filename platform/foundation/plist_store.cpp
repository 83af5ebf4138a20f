// The settings file behind user defaults and preference domains.
#include "foundation/plist_store.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "foundation/paths.h"
#include "foundation/plist.h"

PlistStore::PlistStore(std::filesystem::path file) : file_(std::move(file)) {}

PlistStore::Stamp PlistStore::stampOfFile() const {
  Stamp stamp;
  struct stat st {};
  if (::stat(file_.c_str(), &st) == 0) {
    stamp.exists = true;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
  }
  return stamp;
}

void PlistStore::reloadIfChanged() {
  Stamp now = stampOfFile();
  if (loaded_ && now == stamp_) return;
  loaded_ = true;
  stamp_ = now;
  entries_.clear();
  if (!now.exists) return;
  std::ifstream in(file_, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (auto dict = cf::as<CFDictionary>(plist::parse(bytes.str()))) entries_ = dict->entries();
}

CFTypeRef PlistStore::valueForKey(const std::u16string& key) {
  reloadIfChanged();
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

void PlistStore::setValueForKey(const std::u16string& key, CFTypeRef value) {
  reloadIfChanged();
  if (value) {
    entries_[key] = std::move(value);
  } else {
    entries_.erase(key);
  }
}

std::string PlistStore::write() {
  auto xml = plist::toXml(cf::dictionary(entries_));
  if (!xml) return "the settings hold a value that a property list cannot carry";
  std::string error = paths::writeFileAtomically(file_, *xml);
  if (error.empty()) stamp_ = stampOfFile();
  return error;
}
