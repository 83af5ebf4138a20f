// SPDX-License-Identifier: GPL-3.0-or-later
// The workspace: what is opened where, handed to the program's opener.
#include "appkit/workspace.h"

#include <optional>
#include <string>

#include "appkit/desktop_opener.h"
#include "appkit/workspace_bundles.h"
#include "foundation/log.h"

NSWorkspace& NSWorkspace::sharedWorkspace() {
  static NSWorkspace workspace;
  return workspace;
}

bool NSWorkspace::openURL(const CFURLRef& url) {
  if (!url) return false;
  if (std::optional<bool> opened = workspace_bundles::openPaneBundle(url)) return *opened;
  std::string address = url->absoluteString();
  std::shared_ptr<DesktopOpener> opener = DesktopOpener::shared();
  if (!opener) {
    platformLog("cannot open " + address + ": the program has no desktop opener");
    return false;
  }
  if (opener->openURL(address)) return true;
  platformLog("cannot open " + address + ": the desktop's opener could not be started");
  return false;
}

bool NSWorkspace::launchApplicationAtPath(const std::string& bundlePath) {
  return workspace_bundles::launchApplication(bundlePath);
}
