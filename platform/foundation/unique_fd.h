// SPDX-License-Identifier: GPL-3.0-or-later
// The owner of a file descriptor, and the text of a failed system call, for the platform's code
// that works with the file system and processes below the value model.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  // Gives the descriptor up to the caller, who then closes it.
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  // Closes now and reports the close's own failure (the last chance a write error shows).
  int close() noexcept { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

 private:
  int fd_ = -1;
};

// "what: reason" for an errno value.
inline std::string errnoText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}
