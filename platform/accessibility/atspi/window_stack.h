// The X server's view of which program's window is on top at a point of the screen. The desktop's
// own hit test answers nothing, so the element under a point is found from the topmost window
// there and the process that owns it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/geometry.h"

struct xcb_connection_t;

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

  // The windows that name the process (_NET_WM_PID) among the top-level windows and those inside
  // a window manager's frame, mapped or not, with what each says of its application. Empty when
  // there are none or the X server cannot be reached.
  std::vector<WindowClass> windowClassesOf(pid_t pid);

 private:
  bool connect();
  std::optional<pid_t> pidOf(unsigned window, int depth);
  std::string stringProperty(unsigned window, unsigned property);
  unsigned atom(const char* name);

  xcb_connection_t* connection_ = nullptr;
  unsigned root_ = 0;
  unsigned pidAtom_ = 0;
};

}  // namespace atspi_x11
