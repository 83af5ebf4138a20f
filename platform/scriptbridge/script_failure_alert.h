// SPDX-License-Identifier: GPL-3.0-or-later
// Tells the user that a script of the running application failed. The log line alone leaves a
// user with a window whose buttons do nothing; an alert names the script and the line, so that
// the user knows the application is broken and what to tell its author.
#pragma once

#include <string>
#include <vector>

namespace script_bridge {

struct ScriptFailure {
  std::string file;  // the script's path, or what was called when no script could be named
  int line = 0;      // 0 when unknown
  std::string message;
  // "<file>:<line>: <message>", as the log has it ("?" for an unknown line).
  std::string logLine() const;
};

// Shows the failure in an alert once the event loop runs, without waiting for the user: one
// alert at a time, which takes in every failure that comes while it is shown; a failure already
// shown in this run is not shown again. Does nothing without an application object.
void presentScriptFailure(const ScriptFailure& failure);

// The failures shown in the alert that is open, in order; empty when none is.
std::vector<std::string> presentedScriptFailures();

}  // namespace script_bridge
