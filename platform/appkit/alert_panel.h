// SPDX-License-Identifier: GPL-3.0-or-later
// The one-call critical alert: a title, a message and up to three buttons. The texts are shown as
// they are given; nothing in them is read as a format.
#pragma once

#include <string>

#include "appkit/alert.h"

// Shows a critical-style alert and waits until the user dismisses it. Buttons with an empty
// title are left out. Returns 1 for the default button, 0 for the alternate, -1 for the other.
NSModalResponse NSRunCriticalAlertPanel(const std::u16string& title, const std::u16string& message,
                                        const std::u16string& defaultButton,
                                        const std::u16string& alternateButton = {},
                                        const std::u16string& otherButton = {});
