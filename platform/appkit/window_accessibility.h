// SPDX-License-Identifier: GPL-3.0-or-later
// What the accessibility service is told about the program's windows. Qt describes a top-level
// widget of no more particular class as a "filler", which screen readers skip as layout; here
// every such widget is what it stands for, a window (a "frame" on AT-SPI).
#pragma once

// Makes top-level plain widgets windows for the accessibility service, from now on (once per
// process; later calls do nothing). Called before the first window is described, so that no
// description made earlier stays cached.
void installWindowAccessibility();
