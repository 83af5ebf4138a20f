// Connecting quillbell-inspect to the desktop it runs on.
#pragma once

#include <string>

#include "inspector.h"

// Installs the accessibility backend of this desktop and says how to read the pointer; false
// with a reason when the desktop offers nothing to inspect.
bool connectToDesktop(inspector::Desktop* desktop, std::string* reason);
