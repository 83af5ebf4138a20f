// SPDX-License-Identifier: GPL-3.0-or-later
// quillbell-inspect's logic: reading its command line and running the command against whatever
// accessibility backend is installed. main() only connects to the desktop and hands over.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "foundation/geometry.h"

namespace inspector {

// Exit codes, distinct so that a script can tell what went wrong.
enum ExitCode : int {
  kExitSuccess = 0,
  kExitNoSuchElement = 1,  // no focused element, nothing under the point
  kExitUsage = 2,          // the command line was not understood
  kExitCouldNotSet = 3,    // the attribute was not changed
  kExitNoValue = 4,        // the attribute has no readable value
  kExitNoDesktop = 5,      // no accessibility backend, assistive access off, pointer unknown
};

enum class Action { help, describe, get, set };
enum class Target { focused, point, pointer };

struct Command {
  Action action = Action::describe;
  Target target = Target::focused;
  // Target::point: pixels from the primary screen's top-left corner, y downward.
  CGPoint point;
  // Target::pointer: the time given to move the pointer over the element.
  std::chrono::milliseconds delay{3000};
  std::u16string attribute;
  std::u16string text;
  bool verbose = false;
};

// The command, or nothing with the reason in *error.
std::optional<Command> parseArguments(const std::vector<std::string>& args, std::string* error);
std::string usage();

// What the inspector needs of the desktop besides the accessibility service, which the
// connection installs as the program's desktop services.
struct Desktop {
  // Where the pointer is, in the same coordinates as Command::point; empty or returning nothing
  // when the desktop cannot say.
  std::function<std::optional<CGPoint>()> pointerLocation;
  std::function<void(std::chrono::milliseconds)> wait;
};

// Runs a parsed command (not help) on the installed backend; returns the exit code.
int run(const Command& command, const Desktop& desktop, std::ostream& out, std::ostream& err);

// Connects to the desktop: installs the backend and fills in the desktop; false with a reason
// when there is no desktop to inspect.
using Connect = std::function<bool(Desktop* desktop, std::string* error)>;
// The whole program: parse, answer --help without a desktop, connect, run.
int runCommandLine(const std::vector<std::string>& args, const Connect& connect, std::ostream& out,
                   std::ostream& err);

}  // namespace inspector
