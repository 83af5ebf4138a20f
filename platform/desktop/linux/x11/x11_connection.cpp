// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the shared X connection: the screen, then every atom asked for at once (one round trip).
#include "desktop/linux/x11/x11_connection.h"

#include <cstring>
#include <utility>

namespace x11 {

std::shared_ptr<Connection> Connection::open(const std::string& display, std::string* error) {
  int screenNumber = 0;
  XcbConnection c = connectToDisplay(display, &screenNumber, error);
  if (!c) return nullptr;
  xcb_screen_t* screen = screenOfNumber(c.get(), screenNumber);
  if (!screen) {
    if (error) *error = "the X11 display has no screen " + std::to_string(screenNumber);
    return nullptr;
  }
  std::shared_ptr<Connection> connection(new Connection());
  connection->screen_ = *screen;
  Atoms& atoms = connection->atoms_;
  const std::pair<const char*, xcb_atom_t*> wanted[] = {
      {"_NET_WM_PID", &atoms.netWmPid},
      {"_NET_ACTIVE_WINDOW", &atoms.netActiveWindow},
      {"_GTK_APPLICATION_ID", &atoms.gtkApplicationId},
      {"_KDE_NET_WM_DESKTOP_FILE", &atoms.kdeDesktopFile},
  };
  xcb_intern_atom_cookie_t cookies[std::size(wanted)];
  for (std::size_t i = 0; i < std::size(wanted); ++i) {
    cookies[i] = xcb_intern_atom(
        c.get(), 0, static_cast<std::uint16_t>(std::strlen(wanted[i].first)), wanted[i].first);
  }
  // An atom the server would not intern stays XCB_ATOM_NONE: what needs it then finds nothing.
  for (std::size_t i = 0; i < std::size(wanted); ++i) {
    if (auto r = reply<xcb_intern_atom_reply_t>(c.get(), cookies[i], xcb_intern_atom_reply)) {
      *wanted[i].second = r->atom;
    }
  }
  connection->connection_ = std::move(c);
  return connection;
}

}  // namespace x11
