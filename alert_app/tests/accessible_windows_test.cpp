// SPDX-License-Identifier: GPL-3.0-or-later
// Quillbell's windows as a screen-reader and keyboard user meets them: the built Quillbell.app on
// a private desktop with the accessibility bus, its settings window and the open panel of Add…
// walked through AT-SPI and by Tab.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/accessible_tree.h"

namespace {

using testing_support::AccessibleControl;
using QuillbellAccessibility = testing_support::AccessibilityTest;

TEST_F(QuillbellAccessibility, TheSettingsWindowAndTheAddPanelNameEveryControlAndTabReachesIt) {
  pid_t pid = launch({QUILLBELL_EXECUTABLE});
  std::vector<AccessibleControl> settings =
      expectUsable(pid, "Quillbell Settings", "Quillbell Settings");
  ASSERT_FALSE(settings.empty());
  EXPECT_EQ(settings.front().role, "frame");

  // Add… by its mnemonic, as the keyboard reaches it.
  press("Quillbell Settings", "alt+d");
  std::vector<AccessibleControl> panel = expectUsable(pid, "Open", "Open");
  EXPECT_TRUE(std::any_of(panel.begin(), panel.end(), [](const AccessibleControl& c) {
    return c.role == "list" && c.name == "Applications";
  })) << "the installed applications, named by their label";
}

// With access for assistive devices off, Quillbell's first window is its gate alert: it must be
// as readable (Qt is told to speak to the service all the same, as a screen reader's user has it).
TEST_F(QuillbellAccessibility, TheAccessibilityAlertNamesItselfAndItsButtons) {
  ASSERT_EQ(session->run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                          "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                          "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:false"}),
            0);
  pid_t pid = launch({QUILLBELL_EXECUTABLE}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
  std::vector<AccessibleControl> alert = expectUsable(pid, "Quillbell", "Quillbell");
  EXPECT_TRUE(std::any_of(alert.begin(), alert.end(), [](const AccessibleControl& c) {
    return c.role == "push button" && c.name == "Open System Preferences";
  }));
  EXPECT_TRUE(std::any_of(alert.begin(), alert.end(), [](const AccessibleControl& c) {
    return c.name == "Quillbell requires that the Accessibility API be enabled.";
  })) << "the message is read with the alert";
}

}  // namespace
