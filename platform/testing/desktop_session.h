// SPDX-License-Identifier: GPL-3.0-or-later
// A private desktop for one test: its own X server (Xvfb, display chosen by the server), session
// bus, accessibility bus and registry, and temporary HOME and XDG folders. Everything it starts
// is stopped, by pid, when it is destroyed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/temporary_folder.h"

namespace testing_support {

class DesktopSession {
 public:
  struct Options {
    bool accessibility = true;  // session bus, accessibility bus and registry
    int width = 1280;
    int height = 1024;
  };
  // Starts the session; absent with a reason when a part cannot start.
  static std::unique_ptr<DesktopSession> start(const Options& options, std::string* error);
  static std::unique_ptr<DesktopSession> start(std::string* error) {
    return start(Options{}, error);
  }
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // ":N"
  const std::string& display() const noexcept { return display_; }
  const std::filesystem::path& folder() const noexcept { return folder_.path(); }
  const std::filesystem::path& home() const noexcept { return home_; }
  // The environment that programs of this desktop run with (DISPLAY, the bus addresses, HOME,
  // XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, GSETTINGS_BACKEND=memory).
  const Environment& environment() const noexcept { return environment_; }
  // Makes this process a client of the desktop (setenv of every variable above).
  void enter() const;

  // Starts a program on the desktop; its output goes to a log file in the session folder.
  // It is stopped with the session unless stopped earlier.
  pid_t launch(const std::vector<std::string>& argv, const Environment& extra = {},
               std::string* error = nullptr);
  // Starts an application through its desktop entry file as the desktop's launchers do (GLib's
  // GDesktopAppInfo), with this desktop's environment and the extra variables; stopped like a
  // program that launch() started. 0 for an entry that the session bus activates
  // (DBusActivatable): it runs as the bus's child and ends with the bus.
  pid_t launchEntry(const std::string& desktopFile, const Environment& extra = {},
                    std::string* error = nullptr);
  void stopProgram(pid_t pid);
  // A command run to its end on the desktop (xdotool, xwininfo, ...): its exit status.
  int run(const std::vector<std::string>& argv, std::string* output = nullptr) const;

 private:
  DesktopSession() = default;
  bool startX(const Options& options, std::string* error);
  bool startBuses(std::string* error);

  TemporaryFolder folder_;
  std::filesystem::path home_;
  std::string display_;
  Environment environment_;
  std::vector<pid_t> pids_;  // in start order; stopped in reverse
  int logCounter_ = 0;
};

}  // namespace testing_support
