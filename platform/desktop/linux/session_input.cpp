// SPDX-License-Identifier: GPL-3.0-or-later
// The session's input source, from XDG_SESSION_TYPE first: a desktop that sets it knows best what
// it started. Without it, a compositor's socket name decides before DISPLAY, which Xwayland sets.
#include "desktop/linux/session_input.h"

#include <cstdlib>

namespace linux_session {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

constexpr char kAccessibilityInput[] =
    "keys that applications forward to the accessibility service, keys inferred from the "
    "focused text's changes where an application forwards none (GTK 4), and clicks inferred "
    "from caret moves";

}  // namespace

SessionVariables sessionVariablesFromEnvironment() {
  return {variable("XDG_SESSION_TYPE"), variable("WAYLAND_DISPLAY"), variable("DISPLAY")};
}

InputChoice chooseInputSource(const SessionVariables& s) {
  const bool wayland =
      s.sessionType == "wayland" || (s.sessionType != "x11" && !s.waylandDisplay.empty());
  if (wayland) {
    std::string where = s.waylandDisplay.empty() ? "" : " (" + s.waylandDisplay + ")";
    std::string xwayland = s.display.empty() ? ""
                                             : ", Xwayland on " + s.display +
                                                   " not used for input as it sees "
                                                   "only X11 clients' keys";
    return {InputSource::accessibility,
            "Wayland session" + where + xwayland + ": listening to " + kAccessibilityInput};
  }
  if (!s.display.empty() || s.sessionType == "x11") {
    return {InputSource::xinput2, "X11 session" +
                                      (s.display.empty() ? std::string() : " (" + s.display + ")") +
                                      ": listening to the keyboard and the mouse through XInput2"};
  }
  return {InputSource::accessibility,
          std::string("no X11 display or Wayland compositor found: listening to ") +
              kAccessibilityInput};
}

}  // namespace linux_session
