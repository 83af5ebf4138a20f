// SPDX-License-Identifier: GPL-3.0-or-later
// The screen list from X11: the RandR monitors, the primary one first, with their frames in
// bottom-left-origin screen coordinates. X coordinates are flipped about the first monitor's
// height H: an X rectangle (x, y, w, h) becomes (x, H - (y + h), w, h), so that an X pixel row y
// is the row H - 1 - y and the top-left-origin coordinates, mirrored about the first screen's top
// edge, are X's own, which the accessibility service uses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop/linux/x11/x11_connection.h"
#include "foundation/geometry.h"

namespace x11 {

struct Monitor {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool primary = false;
};

// The frames of the monitors, primary first (the first one flagged primary, else the first
// listed), the others in the order given. A primary whose top is not the X screen's top row
// gives way to the first monitor listed that is at the top row, so that the first screen's top
// edge is X's row 0 wherever a monitor covers it.
std::vector<CGRect> screenFramesFromMonitors(std::vector<Monitor> monitors);

// The screen list of one X11 display, read afresh on every call (one round trip). Without RandR
// monitors the whole root window is the one screen; after the connection is lost the list is
// empty.
class ScreenList {
 public:
  static std::shared_ptr<ScreenList> open(std::shared_ptr<Connection> connection);
  // On a connection of its own to the named display ($DISPLAY when empty); absent with a reason
  // on failure.
  static std::shared_ptr<ScreenList> open(const std::string& display, std::string* error);

  std::vector<CGRect> frames();

 private:
  ScreenList() = default;
  std::shared_ptr<Connection> connection_;
  bool haveMonitors_ = false;
};

}  // namespace x11
