// Opening the X11 services.
#include "appkit/x11/x11_desktop.h"

#include "appkit/x11/x11_event_source.h"
#include "appkit/x11/x11_screens.h"

X11DesktopServices openX11DesktopServices(std::string* reason) {
  X11DesktopServices services;
  services.events = std::make_unique<x11::EventSource>();
  if (std::shared_ptr<x11::ScreenList> screens = x11::ScreenList::open({}, reason)) {
    services.screens = [screens] { return screens->frames(); };
  }
  return services;
}
