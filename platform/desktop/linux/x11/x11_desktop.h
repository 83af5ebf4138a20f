// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop services that come from X11: the source of the global event monitors and the
// screen list, on one connection that the program's other X clients share. The program's main
// installs them with the rest of its desktop services.
#pragma once

#include <memory>
#include <string>

#include "appkit/event.h"
#include "appkit/screen.h"
#include "desktop/linux/x11/x11_connection.h"

struct X11DesktopServices {
  std::unique_ptr<GlobalEventSource> events{};
  // Empty when there is no X11 display to read screens from.
  NSScreen::Provider screens{};
  // The connection both use, for whatever else of the program asks X; null without a display.
  std::shared_ptr<x11::Connection> display{};
};

// The X11 event source for the global monitors, and the display's monitors as the screen list.
// Without a display, the provider and the connection are empty and *error says why; the event
// source is there all the same and logs its own failure when the first monitor is installed, so
// the caller need not log this one.
X11DesktopServices openX11DesktopServices(std::string* error = nullptr);
