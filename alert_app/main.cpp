// SPDX-License-Identifier: GPL-3.0-or-later
// Quillbell's entry: it watches the real Linux desktop (AT-SPI, X11) and sounds its alerts on the
// user's sound server; the arguments go unchanged to the application main, which makes the
// delegate from the main interface file.
#include "appkit/application_main.h"
#include "desktop/linux/linux_desktop.h"

int main(int argc, char* argv[]) {
  setApplicationDesktopServices([] { installLinuxDesktopServices(); });
  return NSApplicationMain(argc, argv);
}
