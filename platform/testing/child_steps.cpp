// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of child steps.
#include "testing/child_steps.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace testing_support {
namespace {

// Holds the steps in one map that Child constructors fill by name and runChild() searches for the
// word after "--child". The map is a function-local static, so it is built on first use, even when
// a Child in another source file registers during static initialisation.
std::map<std::string, ChildStep>& children() {
  static std::map<std::string, ChildStep> steps;
  return steps;
}

}  // namespace

Child::Child(const std::string& name, ChildStep step) { children()[name] = std::move(step); }

std::optional<int> runChild(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "--child") return std::nullopt;
  auto it = children().find(argv[2]);
  if (it == children().end()) return 125;
  // For "prog --child step a b" the step receives only {"a", "b"}.
  return it->second(std::vector<std::string>(argv + 3, argv + argc));
}

std::vector<std::string> childCommand(const std::string& name, std::vector<std::string> args) {
  std::vector<std::string> command{selfExecutable(), "--child", name};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::string selfExecutable() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace testing_support
