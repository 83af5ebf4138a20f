// SPDX-License-Identifier: GPL-3.0-or-later
// The update framework's one setting that a test may change: how long a check of an https feed
// may take in all (connecting, redirects and the transfer), after which it ends with an error.
#pragma once

#include <chrono>

namespace software_update {

inline constexpr std::chrono::milliseconds kCheckDeadline{30000};

std::chrono::milliseconds checkDeadline();
// For tests that cannot wait the full deadline; programs never call it.
void setCheckDeadlineForTesting(std::chrono::milliseconds deadline);

}  // namespace software_update
