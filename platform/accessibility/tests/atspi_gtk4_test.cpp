// SPDX-License-Identifier: GPL-3.0-or-later
// The focus search in a GTK 4 program (Debian's GNOME Text Editor): GTK 4 marks only its windows
// as showing and offers no Collection interface, so the text area is found only by a walk that
// follows the visible widgets. The editor gets the focus before this process connects to the
// accessibility bus, so no event can point at it: only the search finds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "accessibility/tests/atspi_desktop_fixture.h"
#include "testing/process.h"

namespace {

using namespace atspi_testing;
using namespace std::chrono_literals;

constexpr char kEditor[] = "/usr/bin/gnome-text-editor";

TEST(AtspiGtk4, TheFocusedTextAreaIsFoundWithoutAnEvent) {
  ASSERT_TRUE(std::filesystem::exists(kEditor))
      << kEditor << " is missing (scripts/install-deps.sh --with-tests installs it)";
  std::string error;
  testing_support::DesktopSession* session = startDesktop(&error);
  ASSERT_TRUE(session) << error;
  pid_t editor = session->launch({kEditor, "--standalone"}, {}, &error);
  ASSERT_GT(editor, 0) << error;
  std::string windows;
  ASSERT_TRUE(testing_support::waitUntil(
      [&] {
        return session->run({"xdotool", "search", "--onlyvisible", "--name", "Text Editor"},
                            &windows) == 0;
      },
      30s))
      << "the editor showed no window";
  ASSERT_EQ(
      session->run({"xdotool", "windowfocus", "--sync", windows.substr(0, windows.find('\n'))}), 0);
  // Let the editor settle its focus before the first question connects this process.
  std::this_thread::sleep_for(1s);

  AXUIElementRef focused;
  testing_support::waitUntil(
      [&] {
        focused = cf::as<AXUIElement>(
            attribute(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute));
        return focused && role(focused) == kAXTextAreaRole;
      },
      10s);
  ASSERT_TRUE(focused) << "no element has the focus";
  EXPECT_EQ(role(focused), kAXTextAreaRole);
  session->stopProgram(editor);
  stopDesktop();
}

}  // namespace
