// SPDX-License-Identifier: GPL-3.0-or-later
// Frameworks that a program's bundle carries in Contents/Frameworks/ and that the program needs
// linked when it starts, though none of its code calls them (they add to what its scripts or
// interface files see). They are loaded before main rather than left to the dynamic loader,
// which maps whatever file stands there: a truncated library killed the program with SIGBUS and a
// FIFO in its place hung it before main. Here only a regular, whole shared library is loaded.
#pragma once

#include <string>

namespace framework_link {

enum class Outcome { loaded, missing, unusable };

struct Result {
  Outcome outcome = Outcome::unusable;
  std::string problem;  // why not, for the log: "is a FIFO, not a regular file", …
};

// Loads the shared library `file` when it is a regular file, at most a bounded size, that holds
// every byte its program headers name, and that defines `entryPoint` itself. A library without
// the entry point is unloaded again. The descriptor it was loaded from stays open (the loader
// knows the library by it).
Result load(const std::string& file, const char* entryPoint);

}  // namespace framework_link

// A program's required link: `fileName` in the Frameworks folder beside the executable's folder
// (<bundle>/Contents/Linux/../Frameworks). Missing, the program does not start: the line the
// dynamic loader would print goes to standard error and the process ends with status 127. A
// framework that is there but cannot be used is one log line, and the program goes on without it.
// Called before main, from the program's link declaration (cmake: deskcraft_link_framework).
void linkRequiredFramework(const char* fileName, const char* entryPoint);
