// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one connection to the X server, shared by everything that asks X: the global
// event source, the screen list and the accessibility backend's window lookups. The atoms they
// name are interned once, when it opens.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <string>

#include "desktop/linux/x11/xcb_handles.h"

namespace x11 {

struct Atoms {
  xcb_atom_t netWmPid = XCB_ATOM_NONE;          // _NET_WM_PID
  xcb_atom_t netActiveWindow = XCB_ATOM_NONE;   // _NET_ACTIVE_WINDOW
  xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;  // _GTK_APPLICATION_ID
  xcb_atom_t kdeDesktopFile = XCB_ATOM_NONE;    // _KDE_NET_WM_DESKTOP_FILE
};

class Connection {
 public:
  // Connects to the named display ($DISPLAY when empty) and interns the atoms; absent with a
  // reason a user can act on when the display cannot be reached.
  static std::shared_ptr<Connection> open(const std::string& display, std::string* error);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const noexcept { return connection_.get(); }
  // The chosen screen, whose root window everybody works on.
  const xcb_screen_t& screen() const noexcept { return screen_; }
  xcb_window_t root() const noexcept { return screen_.root; }
  const Atoms& atoms() const noexcept { return atoms_; }
  // Once lost, a connection stays lost: every request fails and every reply is absent.
  bool lost() const { return xcb_connection_has_error(connection_.get()) != 0; }

 private:
  Connection() = default;
  XcbConnection connection_;
  xcb_screen_t screen_{};
  Atoms atoms_;
};

}  // namespace x11
