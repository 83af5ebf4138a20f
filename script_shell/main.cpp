// SPDX-License-Identifier: GPL-3.0-or-later
// Scriptshell's entry: the application is its bundle's scripts and interface file. The
// executable has the bridge load the scripts, then hands the process's own arguments to the
// application main and exits with its result.
#include "appkit/application_main.h"
#include "appkit/main_bundle.h"
#include "desktop/desktop_services.h"
#include "desktop/linux/xdg_opener.h"
#include "scriptbridge/script_bridge.h"

int main(int argc, char* argv[]) {
  // Scripts open documents and addresses in the user's applications; nothing else of the desktop.
  setApplicationDesktopServices([] { installDesktopServices({.opener = makeXdgOpener()}); });
  BundleRef bundle = NSMainBundle();
  ScriptBridge::sharedBridge().loadScriptsOfBundle(bundle);
  return NSApplicationMain(argc, argv);
}
