// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the X11 connection with a reason a user can act on when it fails.
#include "desktop/linux/x11/xcb_handles.h"

#include <cstdlib>

namespace x11 {

XcbConnection connectToDisplay(const std::string& name, int* screenNumber, std::string* error) {
  std::string display = name;
  if (display.empty()) {
    const char* env = std::getenv("DISPLAY");
    display = env ? env : "";
  }
  if (display.empty()) {
    if (error) {
      *error = "there is no X11 display (DISPLAY is not set)";
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      if (wayland && *wayland) {
        *error += "; a Wayland session does not let one program see another's input";
      }
    }
    return {};
  }
  XcbConnection c(xcb_connect(display.c_str(), screenNumber));
  if (!c || xcb_connection_has_error(c.get())) {
    if (error) *error = "cannot connect to the X11 display \"" + display + "\"";
    return {};
  }
  return c;
}

xcb_screen_t* screenOfNumber(xcb_connection_t* c, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
    if (i == number) return it.data;
  }
  return nullptr;
}

}  // namespace x11
