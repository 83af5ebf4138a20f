// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a file whose place someone else may control (a feed, an icon theme, a bundle's
// framework): only a regular file is read, opened so that a pipe, socket or device put in its
// place never blocks, and never more than a limit.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/unique_fd.h"

namespace regular_file {

enum class Outcome { ok, missing, refused };

struct Opened {
  Outcome outcome = Outcome::refused;
  UniqueFd fd;  // set when ok: a regular file, at most the limit long
  std::size_t size = 0;
  std::string problem;  // why not, for a log line ("is a FIFO", "is larger than …")
};

// Follows links (themes and bundles are made of them); what it ends at must be a regular file.
// Missing: the path, or a folder on the way, does not exist.
Opened open(const std::string& path, std::size_t limit);

struct Read {
  Outcome outcome = Outcome::refused;
  std::string bytes;
  std::string problem;
};

// The whole file, read from one descriptor: a file that grows past the limit while it is read
// is refused too.
Read read(const std::string& path, std::size_t limit);

}  // namespace regular_file
