// SPDX-License-Identifier: GPL-3.0-or-later
// The real Linux desktop behind the platform's services: AT-SPI2 for the accessibility service,
// X11 for the global event monitors and the screen list, the user's PulseAudio server for sound,
// the freedesktop notification service and Speech Dispatcher for what is shown and said, xdg-open
// for what is opened in the user's applications.
// Programs that watch other applications install it at start-up; tests and the simulated desktop
// use in-memory services instead.
#pragma once

#include <string>

#include "desktop/desktop_services.h"

// The real desktop's set. Make it on the main thread once the application object exists (the
// sound output posts to it). Without an X11 display the screen provider is empty and *error says
// why; the event source then logs its own failure when the first monitor is installed.
DesktopServices linuxDesktopServices(std::string* error = nullptr);

// Installs that set: the one call of a program's main. False with a reason when there is no X11
// display to read screens from (the rest is installed all the same).
bool installLinuxDesktopServices(std::string* error = nullptr);
