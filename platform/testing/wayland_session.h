// SPDX-License-Identifier: GPL-3.0-or-later
// A private Wayland desktop for one test: a headless compositor (sway, no Xwayland), its session
// bus, the accessibility bus and registry, and a virtual keyboard kept in the seat so that typed
// keys reach the focused window from the first one. No X server runs. The compositor refuses to
// run as root, so when the tests run as root every program of this desktop runs as an
// unprivileged user (nobody), in a temporary folder given to that user. Everything it starts is
// stopped, by pid, when it is destroyed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/temporary_folder.h"

namespace testing_support {

class WaylandSession {
 public:
  // Absent with a reason when a part cannot start (sway, wtype or the buses missing).
  static std::unique_ptr<WaylandSession> start(std::string* error);
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  const std::filesystem::path& folder() const noexcept { return folder_.path(); }
  uid_t uid() const noexcept { return uid_; }
  // The environment of this desktop's programs: WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, the
  // session bus, HOME and the XDG folders, GDK_BACKEND=wayland and QT_QPA_PLATFORM=wayland; no
  // DISPLAY.
  const Environment& environment() const noexcept { return environment_; }
  // The accessibility bus's address.
  const std::string& accessibilityBus() const noexcept { return accessibilityBus_; }

  // Starts a program as the desktop's user; its output goes to a log file in the session folder.
  // It is stopped with the session unless stopped earlier.
  pid_t launch(const std::vector<std::string>& argv, const Environment& extra = {},
               std::string* error = nullptr);
  void stopProgram(pid_t pid);
  // A command run to its end as the desktop's user (wtype, swaymsg, dbus-send): its exit status.
  int run(const std::vector<std::string>& argv, std::string* output = nullptr) const;
  // Types into the focused window through the virtual-keyboard protocol, a key every 40 ms (wtype's
  // own delay sends every key at its end): text, or a script of texts and wtype's options in one
  // run of it, {"text", "-k", "BackSpace", "-M", "shift", "-k", "Left", "-m", "shift"}.
  bool type(const std::string& text) const;
  bool keys(const std::vector<std::string>& script) const;
  // Gives the keyboard focus to the window of a program (a compositor criterion such as
  // "[pid=123]" or "[title=\"...\"]"), and puts windows out of the way.
  bool focus(const std::string& criteria) const;
  bool hide(const std::string& criteria) const;
  // The compositor's window tree (swaymsg -t get_tree), for waiting on windows.
  std::string windowTree() const;
  // Hands a file or folder made by the test to the desktop's user.
  void giveToUser(const std::filesystem::path& path) const;
  // Lets the desktop's user reach a socket inside a folder of the test's own (a sound server's).
  void letUserReach(const std::filesystem::path& socket) const;

 private:
  WaylandSession() = default;
  std::vector<std::string> asUser(const std::vector<std::string>& argv) const;
  bool startCompositor(std::string* error);
  bool startBuses(std::string* error);

  TemporaryFolder folder_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  Environment environment_;
  std::string accessibilityBus_;
  std::vector<pid_t> pids_;  // in start order; stopped in reverse
  int logCounter_ = 0;
};

}  // namespace testing_support
