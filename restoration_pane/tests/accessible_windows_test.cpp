// SPDX-License-Identifier: GPL-3.0-or-later
// Lethewin and the accessibility pane as a screen-reader and keyboard user meets them: the built
// settings host on a private desktop with the accessibility bus, each pane, Lethewin's about sheet
// and its open panel walked through AT-SPI and by Tab.
#include <gtest/gtest.h>

#include "testing/accessible_tree.h"

namespace {

using testing_support::AccessibleControl;
using PaneAccessibility = testing_support::AccessibilityTest;

TEST_F(PaneAccessibility, LethewinItsAboutSheetAndItsAddPanelNameEveryControl) {
  pid_t pid = launch({PREFERENCES_HOST_EXECUTABLE, LETHEWIN_BUNDLE_DIR});
  expectUsable(pid, "System Preferences", "System Preferences");

  press("System Preferences", "alt+b");
  expectUsable(pid, "About Lethewin", "About Lethewin");
  press("About Lethewin", "Return");

  press("System Preferences", "alt+a");
  expectUsable(pid, "Open", "Open");
}

TEST_F(PaneAccessibility, TheAccessibilityPaneNamesEveryControl) {
  pid_t pid = launch({PREFERENCES_HOST_EXECUTABLE, UNIVERSAL_ACCESS_BUNDLE_DIR});
  expectUsable(pid, "System Preferences", "System Preferences");
}

TEST_F(PaneAccessibility, TheHostWithoutAPaneNamesEveryControl) {
  pid_t pid = launch({PREFERENCES_HOST_EXECUTABLE});
  expectUsable(pid, "System Preferences", "System Preferences");
}

}  // namespace
