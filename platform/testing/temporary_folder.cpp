// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary folders for tests.
#include "testing/temporary_folder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <system_error>

namespace testing_support {

// Owns a directory through its path: a non-empty path means this object removes the tree, and an
// empty one means there is nothing to do. Moves hand the path over and empty the source, so one
// object at a time is responsible for a folder.
TemporaryFolder::TemporaryFolder(std::string_view prefix, const std::filesystem::path& parent) {
  std::error_code ec;
  std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path(ec) : parent;
  if (base.empty()) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X's in the string itself, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() { remove(); }

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : path_(std::move(other.path_)), keep_(other.keep_) {
  other.path_.clear();
}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
  if (this != &other) {
    // The folder held so far is removed first, or its path would be lost.
    remove();
    path_ = std::move(other.path_);
    keep_ = other.keep_;
    other.path_.clear();
  }
  return *this;
}

void TemporaryFolder::remove() noexcept {
  if (path_.empty() || keep_) return;
  std::error_code ec;
  // The error_code form does not throw on a failed removal, as noexcept and the destructor need.
  std::filesystem::remove_all(path_, ec);
  path_.clear();
}

PrivateRuntimeFolder::PrivateRuntimeFolder() : folder_("runtime-") {
  if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
  if (folder_) {
    ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
  } else {
    // Better none than the real session's: a test then sees what a program without one does.
    std::perror("cannot make the tests' runtime folder");
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

PrivateRuntimeFolder::~PrivateRuntimeFolder() {
  if (saved_) {
    ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

void enterPrivateHome(const std::filesystem::path& root) {
  const std::filesystem::path runtime = root / "runtime";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

}  // namespace testing_support
