// SPDX-License-Identifier: GPL-3.0-or-later
// The one place where quillbell-inspect chooses its accessibility backend and pointer source: the
// AT-SPI service, and the X server for where the pointer is.
#include "desktop.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "accessibility/assistive_access.h"
#include "desktop/desktop_services.h"
#include "desktop/linux/atspi/atspi_desktop.h"
#include "desktop/linux/x11/xcb_handles.h"

namespace {

bool nonEmpty(const char* value) { return value && *value; }

// Whether there is a session bus to ask at all, by the same rule as the accessibility service:
// the address given, or the usual socket in the runtime folder. No bus is ever started for us.
bool sessionBusExpected() {
  if (nonEmpty(std::getenv("DBUS_SESSION_BUS_ADDRESS"))) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return nonEmpty(runtime) && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// The pointer in root-window pixels, the coordinates the AT-SPI backend hit-tests in. Asked anew
// each time: the inspector reads it once, after its delay, and keeps no connection open meanwhile.
std::optional<CGPoint> queryPointer() {
  if (!nonEmpty(std::getenv("DISPLAY"))) return std::nullopt;
  int screenNumber = 0;
  x11::XcbConnection connection(xcb_connect(nullptr, &screenNumber));
  if (!connection || xcb_connection_has_error(connection.get())) return std::nullopt;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem <= 0 || !it.data) return std::nullopt;
  auto pointer = x11::reply<xcb_query_pointer_reply_t>(
      connection.get(), xcb_query_pointer(connection.get(), it.data->root),
      xcb_query_pointer_reply);
  // On another X screen the position belongs to that screen's root, which nothing here hit-tests.
  if (!pointer || !pointer->same_screen) return std::nullopt;
  return CGPoint{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
}

}  // namespace

bool connectToDesktop(inspector::Desktop* desktop, std::string* error) {
  if (!sessionBusExpected()) {
    *error =
        "no session bus, so no accessibility service to ask (DBUS_SESSION_BUS_ADDRESS is not set)";
    return false;
  }
  // Asked before the backend is installed: it would otherwise keep trying to reach a bus that
  // is not there, and every request would fail with nothing to tell the user.
  if (!assistive_access::enabledNow()) {
    *error =
        "assistive access is off on this desktop, or it has no accessibility bus: turn on "
        "assistive technologies in the desktop's accessibility settings";
    return false;
  }
  // Without a main loop of our own the backend takes in pending events at each question about
  // the focused element, and otherwise finds the focus by asking the applications.
  installDesktopServices({.accessibility = makeAtspiBackend()});
  desktop->pointerLocation = queryPointer;
  return true;
}
