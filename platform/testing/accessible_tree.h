// SPDX-License-Identifier: GPL-3.0-or-later
// A program's windows as a screen reader finds them on the accessibility bus (AT-SPI): each
// control with its role, name, states and actions, and the faults that leave a keyboard or
// screen-reader user stuck. The test process must be a client of the desktop (enter()) before
// the first call: libatspi keeps one connection per process, made at first use.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testing/desktop_session.h"

namespace testing_support {

struct AccessibleControl {
  int depth = 0;     // 1 for a window, the application's child
  std::string role;  // AT-SPI's role name: "frame", "push button", "filler", ...
  std::string name;
  std::string where;   // the window's role and name, then the control's: for messages
  std::string window;  // the name of the window it is in
  bool focusable = false;
  bool focused = false;
  bool enabled = false;
  bool editable = false;
  bool labelled = false;         // another element labels it (a label's buddy)
  bool insideFocusable = false;  // an element above it takes the focus
  bool insideFocused = false;    // the nearest such element has the focus
  std::vector<std::string> actions;
  std::vector<std::string> keyBindings;  // of its actions, those it has ("<Alt>f")
};

// The showing controls of the program's windows whose title contains titlePart (every window
// for an empty one), in tree order; windows and controls that are not showing are left out.
// Waits until the program is on the bus with such a window, at most for the timeout; empty when
// it never is, with the reason in *error.
std::vector<AccessibleControl> accessibleControls(pid_t pid, const std::string& titlePart,
                                                  std::chrono::milliseconds timeout,
                                                  std::string* error);

// What is wrong for a keyboard or screen-reader user, one line per fault:
// - a window that is not one to the service (a filler or a panel at the top), or has no name;
// - a control that takes the focus or has actions, but has no name (its own, or a label's;
//   a scroll bar goes by its orientation);
// - such a control with a generic role (filler, panel, unknown);
// - an enabled control that does something (an action besides taking the focus, or an editable
//   text) that the keyboard cannot reach: it takes no focus, lives inside no control that does (a
//   cell of a table, an item of a list, a tab of a tab bar), and has no key of its own (a menu's
//   mnemonic).
std::vector<std::string> accessibilityFaults(const std::vector<AccessibleControl>& controls);

// The control that has the keyboard focus ("" when none has): its where line, the innermost of
// those that say they have it. An item of a view (a list item, a cell) counts only while its view
// has the focus: Qt keeps the focused state on a list's current item after the focus has left.
std::string focusedControl(const std::vector<AccessibleControl>& controls);

// Gives the keyboard to the program's window with exactly this title, then presses Tab until the
// focus comes back to where it started, is stuck (a press that moves it nowhere), or at most
// maxPresses times: where the focus was after each press, starting with where it was first.
std::vector<std::string> tabOrder(const DesktopSession& session, pid_t pid,
                                  const std::string& title, int maxPresses, std::string* error);

// The faults of a keyboard walk: each enabled control that does something, takes the focus and
// is not inside another that does, which Tab never reached. (A text that can only be selected, a
// message box's label say, is left out: Qt lets a click give it the focus, Tab does not.)
std::vector<std::string> unreachedByTab(const std::vector<AccessibleControl>& controls,
                                        const std::vector<std::string>& order);

// A test on a private desktop with the accessibility bus, this process its client; the logs of
// the programs it started are printed when the test fails.
class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts a program on the desktop, on its X server (Qt's xcb platform).
  pid_t launch(const std::vector<std::string>& argv, const Environment& extra = {});
  // Gives the keyboard to the window with exactly this title and presses the keys (xdotool's
  // names: "alt+d", "Return").
  void press(const std::string& title, const std::string& keys);
  // Walks the program's windows whose titles contain titlePart and expects no fault, neither in
  // the tree nor, when tabTitle names one of them, in a walk by Tab through that window. Returns
  // the controls found.
  std::vector<AccessibleControl> expectUsable(pid_t pid, const std::string& titlePart,
                                              const std::string& tabTitle = {});

  std::unique_ptr<DesktopSession> session;
};

}  // namespace testing_support
