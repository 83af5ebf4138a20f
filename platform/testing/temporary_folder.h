// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of a test's own, made fresh under the temporary folder and removed with everything in
// it when the object goes away.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

class TemporaryFolder {
 public:
  // A new folder "<parent>/<prefix>XXXXXX" (mode 0700); empty path() when it cannot be made. The
  // parent defaults to the temporary folder (TMPDIR, else /tmp); a socket inside wants a short
  // one such as "/tmp".
  explicit TemporaryFolder(std::string_view prefix, const std::filesystem::path& parent = {});
  // No folder yet (to be moved into).
  TemporaryFolder() = default;
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  TemporaryFolder(TemporaryFolder&& other) noexcept;
  TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;

  const std::filesystem::path& path() const noexcept { return path_; }
  explicit operator bool() const noexcept { return !path_.empty(); }
  // Leaves the folder on disk when the object goes away (to look at what a test left behind).
  void keep() noexcept { keep_ = true; }

 private:
  void remove() noexcept;

  std::filesystem::path path_;
  bool keep_ = false;
};

// A runtime folder (XDG_RUNTIME_DIR) of the process's own, as a desktop session gives one: made
// private (mode 0700) under the temporary folder and named in XDG_RUNTIME_DIR while the object
// lives, then removed, and the variable put back as it was. Every test program has one, so that
// nothing a test starts reaches for the real session's (or finds none at all).
class PrivateRuntimeFolder {
 public:
  PrivateRuntimeFolder();
  ~PrivateRuntimeFolder();
  PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
  PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return folder_.path(); }

 private:
  TemporaryFolder folder_;
  std::optional<std::string> saved_;
};

// Makes a folder the process's home: HOME, and XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR (mode 0700) inside it, so that nothing the process writes reaches the real home.
void enterPrivateHome(const std::filesystem::path& root);

}  // namespace testing_support
