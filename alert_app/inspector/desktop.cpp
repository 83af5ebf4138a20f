// The one place where quillbell-inspect chooses its accessibility backend and pointer source.
#include "desktop.h"

bool connectToDesktop(inspector::Desktop* desktop, std::string* reason) {
  // The AT-SPI backend and the X11 pointer query plug in here: install the backend with
  // AXSetBackend once it has reached the accessibility bus, and fill desktop->pointerLocation
  // from the X server. Until then there is no real desktop to inspect; the in-memory desktop
  // serves the tests, which build their own.
  (void)desktop;
  *reason = "no accessibility backend available on this desktop yet";
  return false;
}
