// Fixture processes on posix_spawn.
#include "testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace testing_support {

Environment environmentWith(const Environment& changes) {
  Environment env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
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

pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& options, std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no command";
    return -1;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : options.environment) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!options.stdoutFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdoutFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  if (!options.stderrFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, options.stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  for (const auto& [childFd, parentFd] : options.fds) {
    posix_spawn_file_actions_adddup2(&actions, parentFd, childFd);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that a stop reaches whatever it starts in turn.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return -1;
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
          result = r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          return true;
        }
        return false;
      },
      timeout);
  return result;
}

void stop(pid_t pid, std::chrono::milliseconds grace) {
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
  auto status = waitFor(pid, std::max(left, std::chrono::milliseconds(0)));
  if (!status) {
    stop(pid);
    return -1;
  }
  return *status;
}

}  // namespace testing_support
