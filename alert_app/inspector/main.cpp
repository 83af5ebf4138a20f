// SPDX-License-Identifier: GPL-3.0-or-later
// quillbell-inspect: prints and sets attributes of other applications' interface elements.
#include <iostream>
#include <string>
#include <vector>

#include "desktop.h"
#include "desktop/desktop_services.h"
#include "inspector.h"

int main(int argc, char* argv[]) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = inspector::runCommandLine(args, connectToDesktop, std::cout, std::cerr);
  // The backend lets go of its bus connection now, rather than among the static destructors.
  installDesktopServices({});
  return code;
}
