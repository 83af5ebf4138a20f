// SPDX-License-Identifier: GPL-3.0-or-later
// The running program's own bundle: the folder Name.app that holds the program's executable as
// Contents/Linux/<executable>.
#pragma once

#include <filesystem>

#include "foundation/bundle.h"

// The bundle holding an executable at Contents/Linux/<name>, or absent when the executable does
// not lie in a bundle.
BundleRef bundleContainingExecutable(const std::filesystem::path& executable);

// The running program's bundle, found from its executable's location the first time it is asked
// for; absent when the program does not run from a bundle.
BundleRef NSMainBundle();
// Puts another bundle in its place (tests of code that reads its program's bundle).
void setMainBundleForTesting(BundleRef bundle);
