// SPDX-License-Identifier: GPL-3.0-or-later
// Connecting quillbell-inspect to the desktop it runs on.
#pragma once

#include <string>

#include "inspector.h"

// Installs the AT-SPI backend and reads the pointer from the X server ($DISPLAY); false with a
// reason, installing nothing, when there is no session bus or assistive access is off.
bool connectToDesktop(inspector::Desktop* desktop, std::string* error);
