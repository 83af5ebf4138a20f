// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the X11 services.
#include "desktop/linux/x11/x11_desktop.h"

#include "desktop/linux/x11/x11_event_source.h"
#include "desktop/linux/x11/x11_screens.h"

X11DesktopServices openX11DesktopServices(std::string* error) {
  X11DesktopServices services;
  services.display = x11::Connection::open({}, error);
  if (!services.display) {
    // It tries again when the first monitor is installed, and says then why it cannot.
    services.events = std::make_unique<x11::EventSource>();
    return services;
  }
  services.events = std::make_unique<x11::EventSource>(services.display);
  std::shared_ptr<x11::ScreenList> screens = x11::ScreenList::open(services.display);
  services.screens = [screens] { return screens->frames(); };
  return services;
}
