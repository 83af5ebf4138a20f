// SPDX-License-Identifier: GPL-3.0-or-later
// Fixture processes on posix_spawn.
#include "testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Starts, waits for and stops child processes. spawn builds the arguments and environment before
// it forks, waitFor polls and reaps, and stop signals the child and then reaps it; run joins these
// and reads the output through a pipe under one deadline. Once a wait has reaped a child, its pid
// may belong to another process. A child that fails to set itself up or to execute its program
// shows up as exit status 127, not as an error from spawn.
extern char** environ;

namespace testing_support {

Environment environmentWith(const Environment& changes) {
  Environment env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    // Splits at the first equals sign, so A=b=c gives key A with value b=c; an entry without one
    // is dropped.
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : changes) {
    if (value.empty()) {
      env.erase(key);
    } else {
      env[key] = value;
    }
  }
  return env;
}

namespace {

// The executable that execvp would run, looked up before forking so that the child only makes
// async-signal-safe calls.
std::string resolveExecutable(const std::string& name, const Environment& environment) {
  // A name with a slash is not checked here; if it cannot be executed, the child exits with 127.
  if (name.find('/') != std::string::npos) return name;
  auto it = environment.find("PATH");
  std::string path = it != environment.end() ? it->second : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The bound includes path.size() so that an empty last entry counts: "/a:" tries /a/name and
  // then ./name.
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    std::string dir =
        path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

// _exit skips the exit handlers and the unflushed stdio buffers that the child copied from the
// parent.
[[noreturn]] void childFails() { ::_exit(127); }

}  // namespace

SpawnOptions programOptions(const Environment& session, const Environment& extra,
                            const std::string& log) {
  SpawnOptions options;
  options.environment = session;
  for (const auto& [key, value] : extra) {
    if (value.empty()) {
      options.environment.erase(key);
    } else {
      options.environment[key] = value;
    }
  }
  options.stdoutFile = log;
  options.stderrFile = log;
  return options;
}

pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& options, std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no command";
    return -1;
  }
  std::string executable = resolveExecutable(argv[0], options.environment);
  if (executable.empty()) {
    if (error) *error = "cannot start " + argv[0] + ": not found";
    return -1;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings;
  // All strings are in place before pointers to them are taken, since a growing vector may move
  // them.
  for (const auto& [key, value] : options.environment) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const char* out = options.stdoutFile.empty() ? nullptr : options.stdoutFile.c_str();
  const char* err = options.stderrFile.empty() ? nullptr : options.stderrFile.c_str();
  std::vector<std::pair<int, int>> fds(options.fds.begin(), options.fds.end());
  const pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) {
    if (error) *error = std::string("fork failed: ") + std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    // Its own process group, so that a stop reaches whatever it starts in turn; and it dies with
    // the test process, even when the test crashes before it could stop it.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent
    // pid reveals that.
    if (::getppid() != parent) childFails();
    // A blocked signal stays blocked across execve, and would keep the SIGTERM of stop from
    // arriving.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const auto& [childFd, parentFd] : fds) {
      if (childFd == parentFd) {
        // dup2 onto itself keeps close-on-exec; clear it so the descriptor survives the exec.
        if (::fcntl(childFd, F_SETFD, 0) < 0) childFails();
      } else if (::dup2(parentFd, childFd) < 0) {
        childFails();
      }
    }
    // Comes after the fds, so /dev/null wins over an entry for 0, as the two files win over
    // entries for 1 and 2.
    int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0) childFails();
    if (out) {
      // O_APPEND lets stdout and stderr name the same file without overwriting each other.
      int fd = ::open(out, O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0) childFails();
    }
    if (err) {
      int fd = ::open(err, O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd < 0 || ::dup2(fd, 2) < 0) childFails();
    }
    ::execve(executable.c_str(), args.data(), envp.data());
    childFails();
  }
  return pid;
}

std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  std::optional<int> result;
  waitUntil(
      [&] {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
          // exit(3) gives 3; death by a signal, or a pid that is no longer our child, gives -1.
          result = r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          return true;
        }
        return false;
      },
      timeout);
  return result;
}

void stop(pid_t pid, std::chrono::milliseconds grace) {
  // kill takes 0 as the caller's own group and -1 as every process it may signal, so neither may
  // get through.
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  ::kill(pid, SIGTERM);
  if (waitFor(pid, grace)) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  waitFor(pid, std::chrono::milliseconds(5000));
}

int run(const std::vector<std::string>& argv, const Environment& environment, std::string* output,
        std::chrono::milliseconds timeout) {
  int pipeFds[2] = {-1, -1};
  SpawnOptions options;
  options.environment = environment;
  if (output) {
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    options.fds[1] = pipeFds[1];
  } else {
    options.stdoutFile = "/dev/null";
  }
  pid_t pid = spawn(argv, options, nullptr);
  // While the parent holds a write end, read would never report the end of the output.
  if (output) ::close(pipeFds[1]);
  if (pid < 0) {
    if (output) ::close(pipeFds[0]);
    return -1;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  if (output) {
    output->clear();
    char buf[4096];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{pipeFds[0], POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready <= 0) break;
      ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
      if (n <= 0) break;
      output->append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Reading and waiting share the deadline: 15 of 20 seconds spent reading leave 5 here. Even with
  // 0 left, waitFor checks once.
  auto status = waitFor(pid, std::max(left, std::chrono::milliseconds(0)));
  if (!status) {
    stop(pid);
    return -1;
  }
  return *status;
}

}  // namespace testing_support
