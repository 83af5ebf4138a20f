// The real Linux desktop behind the platform's services: AT-SPI2 for the accessibility service,
// X11 for the global event monitors and the screen list. Programs that watch other applications
// install it at start-up; tests and the simulated desktop use the in-memory one instead.
#pragma once

#include <string>

// Installs the AT-SPI backend and the X11 services. Returns false with a reason when there is no
// X11 display (the monitors then log their own failure when the first is installed).
bool installLinuxDesktopServices(std::string* reason = nullptr);
