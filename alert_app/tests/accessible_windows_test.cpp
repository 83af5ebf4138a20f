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

}  // namespace
