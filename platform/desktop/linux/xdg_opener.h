// SPDX-License-Identifier: GPL-3.0-or-later
// The real desktop's opener: a URL goes to xdg-open, which finds the user's preferred application
// for it; an executable is started as it is. Both are started directly, never through a shell,
// and detached (init reaps them), so that nothing waits for them.
#pragma once

#include <memory>

#include "appkit/desktop_opener.h"

std::shared_ptr<DesktopOpener> makeXdgOpener();
