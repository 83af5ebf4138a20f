// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes for test fixtures: started without a shell, with a chosen environment, and
// stopped by pid (SIGTERM, then SIGKILL after a grace period).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using Environment = std::map<std::string, std::string>;

// The current process's environment with the given variables set (an empty value unsets).
Environment environmentWith(const Environment& changes);

struct SpawnOptions {
  Environment environment;  // the whole environment of the child
  // Child file descriptor -> parent descriptor to dup into it (for -displayfd and the like).
  std::map<int, int> fds;
  std::string stdoutFile;  // empty: inherit
  std::string stderrFile;  // empty: inherit
};

// A session program's options: the session's environment with the extra variables (an empty
// value removes one), both output streams into the log file.
SpawnOptions programOptions(const Environment& session, const Environment& extra,
                            const std::string& log);

// Starts argv[0] (looked up in PATH). Returns the pid, or -1 with a reason.
pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& options, std::string* error);

// Stops a child and reaps it: SIGTERM, then SIGKILL after the grace period.
void stop(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// Waits for a child to exit; its exit status, or none on timeout (the child keeps running).
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds timeout);

// Runs a command to its end and returns its exit status (-1 when it could not start or timed
// out, in which case it is killed); standard output goes to *output when given.
int run(const std::vector<std::string>& argv, const Environment& environment,
        std::string* output = nullptr,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

// Polls a condition every few milliseconds until it holds or the timeout passes.
template <class F>
bool waitUntil(F condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    struct timespec ts {
      0, 10'000'000
    };
    nanosleep(&ts, nullptr);
  }
}

}  // namespace testing_support
