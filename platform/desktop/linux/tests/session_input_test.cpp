// SPDX-License-Identifier: GPL-3.0-or-later
// Which input source each kind of session gets: above all, a Wayland session with Xwayland is
// never watched through XInput2.
#include "desktop/linux/session_input.h"

#include <gtest/gtest.h>

namespace {

using linux_session::chooseInputSource;
using linux_session::InputSource;

struct Case {
  const char* sessionType;
  const char* waylandDisplay;
  const char* display;
  InputSource expected;
  const char* mentions;  // a word the log line must hold
};

TEST(SessionInput, EachSessionGetsTheSourceThatSeesItsInput) {
  const Case cases[] = {
      {"x11", "", ":0", InputSource::xinput2, "XInput2"},
      {"", "", ":1", InputSource::xinput2, ":1"},
      {"wayland", "wayland-0", "", InputSource::accessibility, "wayland-0"},
      // Xwayland sets DISPLAY: its XInput2 sees only X11 clients' keys.
      {"wayland", "wayland-0", ":0", InputSource::accessibility, "Xwayland"},
      {"", "wayland-1", ":0", InputSource::accessibility, "Xwayland"},
      // A desktop that says it is X11 is believed over a stray WAYLAND_DISPLAY.
      {"x11", "wayland-0", ":0", InputSource::xinput2, "X11"},
      {"tty", "", "", InputSource::accessibility, "no X11 display"},
  };
  for (const Case& c : cases) {
    auto choice = chooseInputSource({c.sessionType, c.waylandDisplay, c.display});
    SCOPED_TRACE(std::string(c.sessionType) + "/" + c.waylandDisplay + "/" + c.display);
    EXPECT_EQ(choice.source, c.expected);
    EXPECT_NE(choice.description.find(c.mentions), std::string::npos) << choice.description;
    EXPECT_EQ(choice.description.find('\n'), std::string::npos);
  }
}

}  // namespace
