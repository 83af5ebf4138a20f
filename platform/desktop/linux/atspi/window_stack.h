// SPDX-License-Identifier: GPL-3.0-or-later
// The X server's view of the programs' windows: which one is on top at a point of the screen (the
// desktop's own hit test answers nothing, so the element under a point is found from the topmost
// window there and the process that owns it), which one has the keyboard, and what each says of
// its application.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/geometry.h"

namespace x11 {
class Connection;
}

namespace atspi_x11 {

struct TopWindow {
  pid_t pid = 0;
  CGRect frame;  // in root-window coordinates
};

// What a process's window says of its application.
struct WindowClass {
  std::string applicationId;  // _GTK_APPLICATION_ID, else _KDE_NET_WM_DESKTOP_FILE
  std::string instance;       // WM_CLASS: instance name, then class
  std::string className;
  bool operator==(const WindowClass&) const = default;
};

// An X window's id.
using WindowId = std::uint32_t;

class WindowStack {
 public:
  // On the program's shared connection; without one, on a connection of its own, opened when
  // first needed (and again after it was lost).
  explicit WindowStack(std::shared_ptr<x11::Connection> shared = nullptr);
  ~WindowStack();
  WindowStack(const WindowStack&) = delete;
  WindowStack& operator=(const WindowStack&) = delete;

  // The topmost viewable window at a point of the root window that names its process
  // (_NET_WM_PID, on the window itself or, under a window manager's frame, on a window inside it).
  // Windows that name no process (overlays, input-only windows) are looked through. Absent when
  // no such window is there or the X server cannot be reached.
  std::optional<TopWindow> topmostAt(int x, int y);

  // The windows that name the process (_NET_WM_PID) among the top-level windows and those inside
  // a window manager's frame, mapped or not, with what each says of its application. Empty when
  // there are none or the X server cannot be reached.
  std::vector<WindowClass> windowClassesOf(pid_t pid);

  // The process's top-level window that holds the keyboard focus: the one that names the process
  // at or above the X input focus (a toolkit may focus a child of its window), or inside the
  // window manager's frame that has it; the window manager's active window when the focus follows
  // the pointer or is nowhere. Absent when the keyboard is with another process's window, or with
  // none.
  std::optional<WindowId> focusedWindowOf(pid_t pid);
  // What a window says of its application; empty fields when it has gone.
  WindowClass classOf(WindowId window);

 private:
  // The connection to ask on, or null when the X server cannot be reached.
  x11::Connection* connection();
  std::optional<pid_t> pidOf(x11::Connection& x, WindowId window, int depth);

  std::shared_ptr<x11::Connection> shared_;
  std::shared_ptr<x11::Connection> own_;
};

}  // namespace atspi_x11
