// SPDX-License-Identifier: GPL-3.0-or-later
// How the workspace hands work to the desktop: a document, folder or web address to the user's
// preferred application, and a program of ours to start. The program's set of desktop services
// brings the opener (xdg_opener.h on the real desktop); with none, nothing is opened or started.
#pragma once

#include <memory>
#include <string>
#include <vector>

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Asks the desktop to open the URL in the user's preferred application and returns at once:
  // whether the request could be made. What the application then does is its own affair.
  virtual bool openURL(const std::string& url) = 0;
  // Starts the executable with the arguments, directly (never through a shell) and detached, so
  // that nothing waits for it; whether it started.
  virtual bool startExecutable(const std::string& executable,
                               const std::vector<std::string>& arguments) = 0;

  // The program's opener, absent when it has none. Main thread only.
  static std::shared_ptr<DesktopOpener> shared();
  static void setShared(std::shared_ptr<DesktopOpener> opener);
};
