// The application main: creates the application, its delegate, sends the launch-finished call
// and runs the event loop.
#pragma once

#include <functional>
#include <memory>

#include "appkit/application.h"

// Returns what the event loop returns (0 when the program was terminated before it ran).
int NSApplicationMain(int argc, char** argv);

// The program's delegate class; registered by the program before NSApplicationMain runs.
void NSApplicationRegisterDelegateClass(
    std::function<std::shared_ptr<NSApplicationDelegate>()> factory);
