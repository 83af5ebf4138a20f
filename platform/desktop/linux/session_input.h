// SPDX-License-Identifier: GPL-3.0-or-later
// Which source of other applications' input the desktop session offers, chosen once at start from
// the session's own variables. An X11 session lets any client watch the keyboard and the pointer
// (XInput2). A Wayland compositor shows no client another's input, and with Xwayland running
// DISPLAY is set too, yet XInput2 there sees only the keys of the X11 clients: a Wayland session
// is therefore never watched through XInput2, only through what the accessibility service
// forwards and announces.
#pragma once

#include <string>

namespace linux_session {

enum class InputSource {
  xinput2,        // X11 session: raw key and button events of the whole display
  accessibility,  // Wayland, or no display known: the accessibility registry's keys and the
                  // focused text element's announcements
};

struct SessionVariables {
  std::string sessionType;     // XDG_SESSION_TYPE
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string display;         // DISPLAY
};

SessionVariables sessionVariablesFromEnvironment();

struct InputChoice {
  InputSource source = InputSource::accessibility;
  // One line for the log: what was found and what will be listened to.
  std::string description;
};

InputChoice chooseInputSource(const SessionVariables& session);

}  // namespace linux_session
