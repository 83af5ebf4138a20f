// SPDX-License-Identifier: GPL-3.0-or-later
// Steps run in a private mount namespace (unshare -m, private propagation), where a test may mount
// a small or read-only file system that nobody else sees and that goes away with the step.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// ARGV run in a private mount namespace of its own.
std::vector<std::string> inPrivateMounts(const std::vector<std::string>& argv);

// Why this machine gives no private mount namespace, for the test's skip message; empty when it
// does. Asked once per process. Making the mounts private fails, for one, in a chroot whose root
// is not a mount point, and without root.
const std::string& privateMountsUnavailable();

}  // namespace testing_support
