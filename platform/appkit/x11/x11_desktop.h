// The desktop services that come from X11: the source of the global event monitors and the
// screen list. Installed once at start-up, before the first monitor.
#pragma once

#include <string>

// Makes the X11 event source feed the global monitors and the X11 display's monitors the screen
// list. False with a reason when there is no X11 display to read screens from; the monitors then
// log their own failure when the first of them is installed, so the caller need not log this one.
bool installX11DesktopServices(std::string* reason = nullptr);
