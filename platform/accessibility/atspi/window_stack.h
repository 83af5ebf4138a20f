// The X server's view of which program's window is on top at a point of the screen. The desktop's
// own hit test answers nothing, so the element under a point is found from the topmost window
// there and the process that owns it.
#pragma once

#include <sys/types.h>

#include <optional>

#include "foundation/geometry.h"

struct xcb_connection_t;

namespace atspi_x11 {

struct TopWindow {
  pid_t pid = 0;
  CGRect frame;  // in root-window coordinates
};

class WindowStack {
 public:
  WindowStack() = default;
  ~WindowStack();
  WindowStack(const WindowStack&) = delete;
  WindowStack& operator=(const WindowStack&) = delete;

  // The topmost viewable window at a point of the root window that names its process
  // (_NET_WM_PID, on the window itself or, under a window manager's frame, on a window inside it).
  // Windows that name no process (overlays, input-only windows) are looked through. Absent when
  // no such window is there or the X server cannot be reached.
  std::optional<TopWindow> topmostAt(int x, int y);

 private:
  bool connect();
  std::optional<pid_t> pidOf(unsigned window, int depth);

  xcb_connection_t* connection_ = nullptr;
  unsigned root_ = 0;
  unsigned pidAtom_ = 0;
};

}  // namespace atspi_x11
