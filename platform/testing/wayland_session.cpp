// SPDX-License-Identifier: GPL-3.0-or-later
// Starting and stopping the private Wayland desktop.
#include "testing/wayland_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace testing_support {
namespace {

namespace fs = std::filesystem;
constexpr auto kStartTimeout = std::chrono::milliseconds(15000);
// The unprivileged user that runs the desktop when the tests run as root.
constexpr uid_t kNobody = 65534;

std::string findSocket(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    std::string name = item.path().filename().string();
    if (name.starts_with(prefix) && !name.ends_with(".lock") && item.is_socket(ec)) return name;
  }
  return {};
}

}  // namespace

std::unique_ptr<WaylandSession> WaylandSession::start(std::string* error) {
  std::unique_ptr<WaylandSession> session(new WaylandSession());
  session->folder_ = TemporaryFolder("wl-", "/tmp");
  if (!session->folder_) {
    if (error) *error = std::string("cannot create a temporary folder: ") + std::strerror(errno);
    return nullptr;
  }
  const bool root = ::geteuid() == 0;
  session->uid_ = root ? kNobody : ::geteuid();
  session->gid_ = root ? kNobody : ::getegid();
  const fs::path& f = session->folder_.path();
  std::error_code ec;
  for (const char* sub : {"home", "runtime", "config", "data", "cache"}) {
    fs::create_directories(f / sub, ec);
    session->giveToUser(f / sub);
  }
  ::chmod(f.c_str(), 0711);
  ::chmod((f / "runtime").c_str(), 0700);
  session->environment_ = environmentWith({
      {"HOME", (f / "home").string()},
      {"USER", root ? "nobody" : ""},
      {"XDG_RUNTIME_DIR", (f / "runtime").string()},
      {"XDG_CONFIG_HOME", (f / "config").string()},
      {"XDG_DATA_HOME", (f / "data").string()},
      {"XDG_CACHE_HOME", (f / "cache").string()},
      {"XDG_SESSION_TYPE", "wayland"},
      {"GSETTINGS_BACKEND", "memory"},
      {"GDK_BACKEND", "wayland"},
      {"QT_QPA_PLATFORM", "wayland"},
      {"MOZ_ENABLE_WAYLAND", "1"},
      {"DISPLAY", ""},
      {"WAYLAND_DISPLAY", ""},
      {"SWAYSOCK", ""},
      {"NO_AT_BRIDGE", ""},
      {"DBUS_SESSION_BUS_ADDRESS", ""},
      {"AT_SPI_BUS_ADDRESS", ""},
  });
  if (!session->startCompositor(error) || !session->startBuses(error)) return nullptr;
  // Without a second virtual keyboard kept in the seat, a client typed into by a short-lived one
  // never gets the focus and loses the first key.
  pid_t keyboard = session->launch({"wtype", "-s", "86400000"}, {}, error);
  if (keyboard < 0) return nullptr;
  return session;
}

std::vector<std::string> WaylandSession::asUser(const std::vector<std::string>& argv) const {
  if (::geteuid() != 0) return argv;
  std::vector<std::string> wrapped = {"setpriv", "--reuid=" + std::to_string(uid_),
                                      "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

bool WaylandSession::startCompositor(std::string* error) {
  const fs::path& f = folder_.path();
  fs::path config = f / "sway.conf";
  std::ofstream(config) << "xwayland disable\n"
                           "output HEADLESS-1 resolution 1280x800 position 0 0\n"
                           "seat seat0 fallback true\n"
                           "focus_on_window_activation focus\n";
  giveToUser(config);
  SpawnOptions options;
  options.environment = environment_;
  options.environment["WLR_BACKENDS"] = "headless";
  options.environment["WLR_HEADLESS_OUTPUTS"] = "1";
  options.environment["WLR_LIBINPUT_NO_DEVICES"] = "1";
  options.environment["WLR_RENDERER"] = "pixman";
  options.stdoutFile = (f / "sway.log").string();
  options.stderrFile = options.stdoutFile;
  pid_t sway = spawn(asUser({"sway", "-c", config.string()}), options, error);
  if (sway < 0) return false;
  pids_.push_back(sway);
  std::string display, ipc;
  if (!waitUntil(
          [&] {
            display = findSocket(f / "runtime", "wayland-");
            ipc = findSocket(f / "runtime", "sway-ipc.");
            return !display.empty() && !ipc.empty();
          },
          kStartTimeout)) {
    if (error) *error = "sway did not start (see " + options.stdoutFile + ")";
    return false;
  }
  environment_["WAYLAND_DISPLAY"] = display;
  environment_["SWAYSOCK"] = (f / "runtime" / ipc).string();
  if (!waitUntil([&] { return run({"swaymsg", "-t", "get_version"}) == 0; }, kStartTimeout)) {
    if (error) *error = "sway does not answer on its socket";
    return false;
  }
  return true;
}

bool WaylandSession::startBuses(std::string* error) {
  const fs::path& f = folder_.path();
  std::string socket = (f / "runtime" / "bus").string();
  std::string address = "unix:path=" + socket;
  SpawnOptions options;
  options.environment = environment_;
  options.stdoutFile = (f / "dbus.log").string();
  options.stderrFile = options.stdoutFile;
  pid_t bus =
      spawn(asUser({"dbus-daemon", "--session", "--address=" + address, "--nofork", "--nopidfile"}),
            options, error);
  if (bus < 0) return false;
  pids_.push_back(bus);
  environment_["DBUS_SESSION_BUS_ADDRESS"] = address;
  std::string reply;
  auto call = [&](const std::vector<std::string>& message) {
    std::vector<std::string> argv = {"dbus-send", "--session", "--print-reply"};
    argv.insert(argv.end(), message.begin(), message.end());
    return run(argv, &reply) == 0;
  };
  std::error_code missing;
  if (!waitUntil(
          [&] {
            return fs::exists(socket, missing) &&
                   call({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.GetId"});
          },
          kStartTimeout)) {
    if (error) *error = "the session bus did not answer";
    return false;
  }
  options.environment = environment_;
  options.stdoutFile = (f / "at-spi.log").string();
  options.stderrFile = options.stdoutFile;
  pid_t launcher =
      spawn(asUser({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"}),
            options, error);
  if (launcher < 0) return false;
  pids_.push_back(launcher);
  auto enabled = [&] {
    call({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
          "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true"});
    return call({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                 "string:org.a11y.Status", "string:IsEnabled"}) &&
           reply.find("boolean true") != std::string::npos;
  };
  if (!waitUntil(enabled, kStartTimeout)) {
    if (error) *error = "the accessibility bus did not start";
    return false;
  }
  if (!call({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"})) {
    if (error) *error = "the accessibility bus has no address";
    return false;
  }
  auto quote = reply.find('"');
  std::string a11y = reply.substr(quote + 1, reply.rfind('"') - quote - 1);
  accessibilityBus_ = a11y;
  pid_t registry = spawn(asUser({"/usr/libexec/at-spi2-registryd"}), options, error);
  if (registry < 0) return false;
  pids_.push_back(registry);
  // The registry is running once it answers; a client started before would find no desktop.
  if (!waitUntil(
          [&] {
            return run({"dbus-send", "--bus=" + a11y, "--print-reply",
                        "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                        "org.freedesktop.DBus.Properties.Get", "string:org.a11y.atspi.Accessible",
                        "string:ChildCount"}) == 0;
          },
          kStartTimeout)) {
    if (error) *error = "the accessibility registry did not start";
    return false;
  }
  return true;
}

WaylandSession::~WaylandSession() {
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) stop(*it);
  if (std::getenv("KEEP_DESKTOP_SESSION")) folder_.keep();
}

pid_t WaylandSession::launch(const std::vector<std::string>& argv, const Environment& extra,
                             std::string* error) {
  std::string log =
      (folder_.path() / ("program-" + std::to_string(++logCounter_) + ".log")).string();
  SpawnOptions options = programOptions(environment_, extra, log);
  pid_t pid = spawn(asUser(argv), options, error);
  if (pid > 0) pids_.push_back(pid);
  return pid;
}

void WaylandSession::stopProgram(pid_t pid) {
  stop(pid);
  std::erase(pids_, pid);
}

int WaylandSession::run(const std::vector<std::string>& argv, std::string* output) const {
  return testing_support::run(asUser(argv), environment_, output);
}

bool WaylandSession::type(const std::string& text) const { return keys({text}); }

bool WaylandSession::keys(const std::vector<std::string>& wtypeArguments) const {
  std::vector<std::string> argv = {"wtype"};
  for (std::size_t i = 0; i < wtypeArguments.size(); ++i) {
    const std::string& argument = wtypeArguments[i];
    if (argument.starts_with("-") && argument.size() == 2) {
      if (argument == "-k" && argv.size() > 1) argv.insert(argv.end(), {"-s", "40"});
      argv.push_back(argument);
      if (i + 1 < wtypeArguments.size()) argv.push_back(wtypeArguments[++i]);
      continue;
    }
    for (std::size_t at = 0; at < argument.size();) {
      std::size_t length = 1;
      while (at + length < argument.size() &&
             (static_cast<unsigned char>(argument[at + length]) & 0xC0) == 0x80) {
        ++length;
      }
      if (argv.size() > 1) argv.insert(argv.end(), {"-s", "40"});
      argv.push_back(argument.substr(at, length));
      at += length;
    }
  }
  return run(argv) == 0;
}

bool WaylandSession::focus(const std::string& criteria) const {
  return run({"swaymsg", criteria + " focus"}) == 0;
}

bool WaylandSession::hide(const std::string& criteria) const {
  return run({"swaymsg", criteria + " move scratchpad"}) == 0;
}

std::string WaylandSession::windowTree() const {
  std::string tree;
  run({"swaymsg", "-t", "get_tree"}, &tree);
  return tree;
}

void WaylandSession::giveToUser(const fs::path& path) const {
  if (::geteuid() == 0 && ::chown(path.c_str(), uid_, gid_) != 0) {
    // Left as it is: the program that needs it fails and says so.
  }
}

void WaylandSession::letUserReach(const fs::path& socket) const {
  if (::geteuid() != 0) return;
  for (fs::path p = socket.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
      ::chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH);
    }
  }
  ::chmod(socket.c_str(), 0777);
}

}  // namespace testing_support
