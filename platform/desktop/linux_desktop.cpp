// Choosing the real desktop's backends.
#include "desktop/linux_desktop.h"

#include "accessibility/atspi/atspi_desktop.h"
#include "appkit/pulse_output.h"
#include "appkit/x11/x11_desktop.h"

DesktopServices linuxDesktopServices(std::string* reason) {
  X11DesktopServices x11 = openX11DesktopServices(reason);
  return DesktopServices{.accessibility = makeAtspiBackend(),
                         .events = std::move(x11.events),
                         .screens = std::move(x11.screens),
                         .sound = makeUserPulseSoundOutput()};
}

bool installLinuxDesktopServices(std::string* reason) {
  DesktopServices services = linuxDesktopServices(reason);
  bool haveScreens = static_cast<bool>(services.screens);
  installDesktopServices(std::move(services));
  return haveScreens;
}
