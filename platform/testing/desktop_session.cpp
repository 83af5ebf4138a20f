// SPDX-License-Identifier: GPL-3.0-or-later
// Starting and stopping the private desktop.
#include "testing/desktop_session.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "foundation/glib_owners.h"

namespace testing_support {
namespace {

// Builds a temporary desktop out of separate processes and runs programs on it. start() makes the
// folders and an environment map; startX() and then, if accessibility is wanted, startBuses() add
// DISPLAY and the bus address to that map, each before spawning what depends on it. launch(),
// launchEntry(), run() and enter() pass the same map on. Each pid spawned here is recorded in
// pids_ at once, so a start that fails halfway still stops its processes when the unfinished
// session is destroyed.
constexpr auto kStartTimeout = std::chrono::milliseconds(15000);

}  // namespace

std::unique_ptr<DesktopSession> DesktopSession::start(const Options& options, std::string* error) {
  std::unique_ptr<DesktopSession> session(new DesktopSession());
  session->folder_ = TemporaryFolder("desktop-");
  if (!session->folder_) {
    if (error) *error = std::string("cannot create a temporary folder: ") + std::strerror(errno);
    return nullptr;
  }
  const std::filesystem::path& f = session->folder_.path();
  session->home_ = f / "home";
  std::error_code ec;
  for (const char* sub : {"home", "runtime", "config", "data", "cache"}) {
    std::filesystem::create_directories(f / sub, ec);
  }
  std::filesystem::permissions(f / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  session->environment_ = environmentWith({
      {"HOME", (f / "home").string()},
      {"XDG_RUNTIME_DIR", (f / "runtime").string()},
      {"XDG_CONFIG_HOME", (f / "config").string()},
      {"XDG_DATA_HOME", (f / "data").string()},
      {"XDG_CACHE_HOME", (f / "cache").string()},
      {"GSETTINGS_BACKEND", "memory"},
      {"NO_AT_BRIDGE", ""},
      {"WAYLAND_DISPLAY", ""},
      // An X11 session, whatever session the tests themselves run in.
      {"XDG_SESSION_TYPE", "x11"},
      {"QT_QPA_PLATFORM", "xcb"},
      {"DBUS_SESSION_BUS_ADDRESS", ""},
      {"AT_SPI_BUS_ADDRESS", ""},
  });
  if (!session->startX(options, error)) return nullptr;
  if (options.accessibility && !session->startBuses(error)) return nullptr;
  return session;
}

bool DesktopSession::startX(const Options& options, std::string* error) {
  int fds[2];
  // Close-on-exec keeps both ends out of unrelated children; the server gets its end through
  // spawnOptions.fds.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = "pipe failed";
    return false;
  }
  SpawnOptions spawnOptions;
  spawnOptions.environment = environment_;
  spawnOptions.fds[3] = fds[1];
  spawnOptions.stderrFile = (folder_.path() / "xvfb.log").string();
  spawnOptions.stdoutFile = spawnOptions.stderrFile;
  std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  // With -displayfd the server picks a free display number and writes it to descriptor 3 once it
  // is ready, so sessions running side by side do not collide. -noreset keeps it from resetting
  // when its last client leaves.
  pid_t pid =
      spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
            spawnOptions, error);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return false;
  }
  pids_.push_back(pid);
  std::string number;
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  // The number may arrive in pieces, so read up to the newline. The deadline is fixed before the
  // loop, so a partial read does not extend the wait.
  while (number.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[32];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    // Our copy of the write end is closed by now, so a server that exits early shows up here as
    // end of file instead of using up the timeout.
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // "99\n" becomes "99", which gives the display ":99".
  number.erase(
      std::remove_if(number.begin(), number.end(), [](char c) { return c < '0' || c > '9'; }),
      number.end());
  if (number.empty()) {
    if (error)
      *error = "Xvfb did not report a display (see " + (folder_.path() / "xvfb.log").string() + ")";
    return false;
  }
  display_ = ":" + number;
  environment_["DISPLAY"] = display_;
  return true;
}

bool DesktopSession::startBuses(std::string* error) {
  std::string socket = (folder_.path() / "runtime" / "bus").string();
  std::string address = "unix:path=" + socket;
  SpawnOptions options;
  options.environment = environment_;
  options.stderrFile = (folder_.path() / "dbus.log").string();
  options.stdoutFile = options.stderrFile;
  // --nofork keeps the daemon in the spawned process, so the recorded pid is the one to stop.
  pid_t bus = spawn({"dbus-daemon", "--session", "--address=" + address, "--nofork", "--nopidfile"},
                    options, error);
  if (bus < 0) return false;
  pids_.push_back(bus);
  // Must be set before the ping, whose dbus-send finds the bus through environment_.
  environment_["DBUS_SESSION_BUS_ADDRESS"] = address;
  // Ask only once the socket is there: a client that finds none complains on standard error.
  auto ping = [&] {
    std::error_code missing;
    if (!std::filesystem::exists(socket, missing)) return false;
    return testing_support::run(
               {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"},
               environment_, nullptr, std::chrono::milliseconds(2000)) == 0;
  };
  if (!waitUntil(ping, kStartTimeout)) {
    if (error) *error = "the session bus did not answer";
    return false;
  }

  // The earlier copy was taken before the bus address was known; the launcher and the registry
  // need it.
  options.environment = environment_;
  options.stderrFile = (folder_.path() / "at-spi.log").string();
  options.stdoutFile = options.stderrFile;
  pid_t launcher = spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"},
                         options, error);
  if (launcher < 0) return false;
  pids_.push_back(launcher);
  std::string reply;
  // Success alone is not enough: the reply must also carry a "unix:" address.
  auto busUp = [&] {
    return testing_support::run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                                environment_, &reply, std::chrono::milliseconds(2000)) == 0 &&
           reply.find("unix:") != std::string::npos;
  };
  if (!waitUntil(busUp, kStartTimeout)) {
    if (error) *error = "the accessibility bus did not start";
    return false;
  }
  // The launcher turns the status on by itself, but not always before it answers; a toolkit
  // that starts in between would stay inaccessible, so wait until the status reads true.
  auto enabled = [&] {
    // The result of Set is ignored and the call repeated on each try; only the Get below decides.
    testing_support::run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                          "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                          "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true"},
                         environment_, &reply, std::chrono::milliseconds(2000));
    return testing_support::run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                 "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                                 "string:org.a11y.Status", "string:IsEnabled"},
                                environment_, &reply, std::chrono::milliseconds(2000)) == 0 &&
           reply.find("boolean true") != std::string::npos;
  };
  if (!waitUntil(enabled, kStartTimeout)) {
    if (error) *error = "the accessibility status did not turn on";
    return false;
  }
  pid_t registry = spawn({"/usr/libexec/at-spi2-registryd"}, options, error);
  if (registry < 0) return false;
  pids_.push_back(registry);
  return true;
}

// Reverse order stops programs before the buses and X server they use. KEEP_DESKTOP_SESSION counts
// as set even when empty, and is honoured here because folder_ is destroyed right after this body.
DesktopSession::~DesktopSession() {
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) stop(*it);
  if (std::getenv("KEEP_DESKTOP_SESSION")) folder_.keep();
}

// Unsets the three names the map lacks, so that values inherited from the real desktop do not
// linger, then overwrites the rest. setenv is not thread-safe: call this before starting other
// threads.
void DesktopSession::enter() const {
  for (const char* name : {"NO_AT_BRIDGE", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"}) {
    if (!environment_.count(name)) ::unsetenv(name);
  }
  for (const auto& [key, value] : environment_) ::setenv(key.c_str(), value.c_str(), 1);
}

pid_t DesktopSession::launch(const std::vector<std::string>& argv, const Environment& extra,
                             std::string* error) {
  std::string log =
      (folder_.path() / ("program-" + std::to_string(++logCounter_) + ".log")).string();
  SpawnOptions options = programOptions(environment_, extra, log);
  pid_t pid = spawn(argv, options, error);
  if (pid > 0) pids_.push_back(pid);
  return pid;
}

pid_t DesktopSession::launchEntry(const std::string& desktopFile, const Environment& extra,
                                  std::string* error) {
  auto owned =
      glib::GRef<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(desktopFile.c_str()));
  GDesktopAppInfo* info = owned.get();
  if (!info) {
    if (error) *error = desktopFile + " is no application entry that can be launched";
    return -1;
  }
  auto ownedContext = glib::GRef<GAppLaunchContext>::adopt(g_app_launch_context_new());
  GAppLaunchContext* context = ownedContext.get();
  for (const char* name : {"NO_AT_BRIDGE", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"}) {
    if (!environment_.count(name)) g_app_launch_context_unsetenv(context, name);
  }
  for (const auto& [key, value] : environment_) {
    g_app_launch_context_setenv(context, key.c_str(), value.c_str());
  }
  for (const auto& [key, value] : extra) {
    if (value.empty()) {
      g_app_launch_context_unsetenv(context, key.c_str());
    } else {
      g_app_launch_context_setenv(context, key.c_str(), value.c_str());
    }
  }
  std::string log =
      (folder_.path() / ("program-" + std::to_string(++logCounter_) + ".log")).string();
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t launched = -1;
  GError* raw = nullptr;
  // Not reaped by GLib, so that the child stays ours to stop and wait for.
  gboolean ok = g_desktop_app_info_launch_uris_as_manager_with_fds(
      info, nullptr, context,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
      [](GDesktopAppInfo*, GPid pid, gpointer data) { *static_cast<pid_t*>(data) = pid; },
      &launched, -1, fd, fd, &raw);
  glib::GErrorPtr failure(raw);
  if (fd >= 0) ::close(fd);
  if (!ok) {
    if (error) *error = failure ? failure->message : "the entry could not be launched";
    launched = -1;
  } else if (launched <= 0) {
    launched = 0;  // activated over the session bus, which started the program
  }
  if (launched > 0) pids_.push_back(launched);
  return launched;
}

void DesktopSession::stopProgram(pid_t pid) {
  stop(pid);
  // Forget the pid, or the destructor would stop it again when the system may have reused the
  // number.
  std::erase(pids_, pid);
}

int DesktopSession::run(const std::vector<std::string>& argv, std::string* output) const {
  // Qualified because the member run() hides the free function.
  return testing_support::run(argv, environment_, output);
}

}  // namespace testing_support
