// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of the programs that draw the icons: one drawing, on a 256 by 256 canvas,
// written as the bundle's PNG or as the desktop's hicolor theme icons (SVG and PNG at the usual
// sizes), so that every icon of a program comes from the same source.
#pragma once

class QPainter;

namespace icons {

using Drawing = void (*)(QPainter& painter);
constexpr int kCanvas = 256;

// `program OUTPUT.png` writes the 256-pixel PNG; `program --hicolor FOLDER NAME` writes
// FOLDER/hicolor/scalable/apps/NAME.svg and FOLDER/hicolor/SxS/apps/NAME.png for each size.
// Returns the program's exit status.
int run(int argc, char** argv, Drawing draw);

}  // namespace icons
