// Choosing the real desktop's backends.
#include "desktop/linux_desktop.h"

#include "accessibility/atspi/atspi_desktop.h"
#include "appkit/x11/x11_desktop.h"

bool installLinuxDesktopServices(std::string* reason) {
  AXSetBackend(makeAtspiBackend());
  return installX11DesktopServices(reason);
}
