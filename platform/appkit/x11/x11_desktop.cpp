// Installing the X11 services.
#include "appkit/x11/x11_desktop.h"

#include "appkit/event.h"
#include "appkit/screen.h"
#include "appkit/x11/x11_event_source.h"
#include "appkit/x11/x11_screens.h"

bool installX11DesktopServices(std::string* reason) {
  globalevents::setSource(std::make_unique<x11::EventSource>());
  std::shared_ptr<x11::ScreenList> screens = x11::ScreenList::open({}, reason);
  if (!screens) return false;
  NSScreen::setProvider([screens] { return screens->frames(); });
  return true;
}
