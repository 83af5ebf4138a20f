// SPDX-License-Identifier: GPL-3.0-or-later
// Window operations of the platform's window class, for the top-level widgets that stand for
// windows here.
#pragma once

class QWidget;

// Shows the window, restores it when minimised, puts it in front of the program's other windows
// and gives it the keyboard focus, whether or not it was visible before.
void NSWindowMakeKeyAndOrderFront(QWidget* window);

// Whether any of the program's windows is on screen (shown and not minimised).
bool NSApplicationHasVisibleWindows();
