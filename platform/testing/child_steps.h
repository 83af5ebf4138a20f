// SPDX-License-Identifier: GPL-3.0-or-later
// Steps that a test runs in a child process (as another user, in a private mount namespace): the
// test program started again with "--child NAME ARGS...". The test program's main runs the step
// instead of the tests when its arguments ask for one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using ChildStep = std::function<int(const std::vector<std::string>& args)>;
// Registers a step; define one at namespace scope.
struct Child {
  Child(const std::string& name, ChildStep step);
};
// The exit status of the child step when the arguments ask for one (125 for an unknown step),
// else none.
std::optional<int> runChild(int argc, char** argv);
// The arguments that start the child step NAME of this program.
std::vector<std::string> childCommand(const std::string& name, std::vector<std::string> args);
// The running test program.
std::string selfExecutable();

}  // namespace testing_support
