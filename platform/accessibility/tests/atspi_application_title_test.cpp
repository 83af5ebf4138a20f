// SPDX-License-Identifier: GPL-3.0-or-later
// The title of an application element on a real desktop: the desktop file ID of the entry the
// application was started from, told by what the desktop leaves on the process (the launcher's
// record, the windows' class, the executable), and the application's own accessible name when
// nothing tells. The fixture editors are started through entries written for them; GNOME Text
// Editor (GTK 4) and FeatherPad (Qt 5) through Debian's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "accessibility/tests/atspi_desktop_fixture.h"
#include "foundation/ustring.h"
#include "testing/process.h"

namespace {

namespace fs = std::filesystem;
using namespace atspi_testing;
using namespace std::chrono_literals;

class ApplicationTitle : public ::testing::TestWithParam<Toolkit> {
 protected:
  void SetUp() override {
    std::string error;
    session = startDesktop(&error);
    ASSERT_TRUE(session) << error;
  }
  void TearDown() override {
    for (pid_t pid : started) session->stopProgram(pid);
  }

  std::u16string titleAt(const Editor& editor) {
    AXUIElementRef area = waitForElementAt(editor.areaPoint(), kAXTextAreaRole, 10s);
    return area ? applicationTitleOf(area) : u"<no text area>";
  }

  // The focused element's application title once the program's window (found by the
  // xdotool search) has the focus.
  std::u16string focusedTitle(const std::vector<std::string>& search) {
    std::string windows;
    std::vector<std::string> argv = {"xdotool", "search", "--onlyvisible"};
    argv.insert(argv.end(), search.begin(), search.end());
    if (!testing_support::waitUntil([&] { return session->run(argv, &windows) == 0; }, 30s)) {
      return u"<no window>";
    }
    std::string window = windows.substr(0, windows.find('\n'));
    session->run({"xdotool", "windowfocus", "--sync", window});
    // The focus event comes after the window has the keyboard: until it does, the element
    // focused before (another program's) is still the focused one.
    std::string windowPid;
    session->run({"xdotool", "getwindowpid", window}, &windowPid);
    const pid_t owner = static_cast<pid_t>(std::atol(windowPid.c_str()));
    std::u16string title = u"<nothing focused>";
    testing_support::waitUntil(
        [&] {
          auto focused = cf::as<AXUIElement>(
              attribute(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute));
          if (!focused) return false;
          title = applicationTitleOf(focused);
          pid_t pid = 0;
          return owner <= 0 ||
                 (AXUIElementGetPid(focused, &pid) == kAXErrorSuccess && pid == owner);
        },
        15s);
    return title;
  }

  // The same for a program with several windows in one process: once the focused element lies in
  // that very window (its window element bears the window's name). The window is clicked into, as
  // a user would, until its program tells of the focus: one that was not yet listening when its
  // window got the keyboard tells only of what changes after.
  std::u16string focusedTitleInWindow(const std::vector<std::string>& search) {
    std::string windows;
    std::vector<std::string> argv = {"xdotool", "search", "--onlyvisible"};
    argv.insert(argv.end(), search.begin(), search.end());
    if (!testing_support::waitUntil([&] { return session->run(argv, &windows) == 0; }, 60s)) {
      return u"<no window>";
    }
    std::string window = windows.substr(0, windows.find('\n'));
    std::string name;
    session->run({"xdotool", "getwindowname", window}, &name);
    name = name.substr(0, name.find('\n'));
    std::u16string title = u"<nothing focused in " + ustr::fromUtf8(name) + u">";
    auto lastClick = std::chrono::steady_clock::time_point{};
    testing_support::waitUntil(
        [&] {
          if (std::chrono::steady_clock::now() - lastClick > 2s) {
            session->run({"xdotool", "windowfocus", "--sync", window});
            session->run(
                {"xdotool", "mousemove", "--window", window, "--sync", "300", "300", "click", "1"});
            lastClick = std::chrono::steady_clock::now();
          }
          auto focused = cf::as<AXUIElement>(
              attribute(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute));
          if (!focused || windowNameOf(focused) != ustr::fromUtf8(name)) return false;
          title = applicationTitleOf(focused);
          return true;
        },
        60s);
    return title;
  }

  // The name of the window element (a child of the application element) that an element lies in.
  static std::u16string windowNameOf(const AXUIElementRef& element) {
    AXUIElementRef current = element;
    for (int depth = 0; current && depth < 64; ++depth) {
      auto up = cf::as<AXUIElement>(attribute(current, kAXParentAttribute));
      if (up && role(up) == kAXApplicationRole) return stringAttribute(current, kAXTitleAttribute);
      current = up;
    }
    return u"<no window>";
  }

  testing_support::DesktopSession* session = nullptr;
  std::vector<pid_t> started;
};

TEST_P(ApplicationTitle, AnEditorLaunchedThroughItsEntryIsTitledByTheEntrysId) {
  for (EntryLauncher launcher : {EntryLauncher::glib, EntryLauncher::execLine}) {
    Editor editor;
    std::string error;
    ASSERT_TRUE(launchEditorThroughEntry(GetParam(), 20, 20, launcher, &editor, nullptr, &error))
        << error;
    started.push_back(editor.pid);
    EXPECT_EQ(titleAt(editor), ustr::fromUtf8(entryIdOf(GetParam())))
        << (launcher == EntryLauncher::glib ? "launched by GLib" : "started by its Exec line");
    session->stopProgram(editor.pid);
    started.pop_back();
  }
}

// Its entry is installed, but runs it through a wrapper: nothing on the process tells that it
// is that entry's.
TEST_P(ApplicationTitle, AnEditorStartedWithoutItsEntryKeepsItsAccessibleName) {
  Editor throughEntry;
  std::string error;
  ASSERT_TRUE(launchEditorThroughEntry(GetParam(), 20, 20, EntryLauncher::glib, &throughEntry,
                                       nullptr, &error))
      << error;
  started.push_back(throughEntry.pid);
  Editor own;
  ASSERT_TRUE(launchEditor(GetParam(), 640, 20, &own, &error)) << error;
  started.push_back(own.pid);
  EXPECT_EQ(titleAt(own), applicationTitle(GetParam()));
  EXPECT_EQ(titleAt(throughEntry), ustr::fromUtf8(entryIdOf(GetParam())));
}

// One process that shows the windows of two entries, as an office suite shows its word processor's
// and its spreadsheet's, started through the first one's entry, the second window mapped after the
// application was first titled: each window names the application while it has the keyboard.
class SuiteApplicationTitle : public ApplicationTitle {
 protected:
  // The title above the focused element once the focus is in that window's text area.
  std::u16string titleWhileFocused(const Editor& window) {
    if (!focusWindow(window)) return u"<cannot focus>";
    AXUIElementRef area = waitForElementAt(window.areaPoint(), kAXTextAreaRole, 10s);
    if (!area) return u"<no text area>";
    std::u16string title = u"<focus did not move>";
    testing_support::waitUntil(
        [&] {
          auto focused = cf::as<AXUIElement>(
              attribute(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute));
          if (!focused || !focused->equals(*area)) return false;
          title = applicationTitleOf(focused);
          return true;
        },
        15s);
    return title;
  }
};

TEST_F(SuiteApplicationTitle, EachWindowNamesTheApplicationWhileItHasTheKeyboard) {
  Suite suite;
  std::string error;
  ASSERT_TRUE(launchSuite(20, 20, &suite, &error)) << error;
  started.push_back(suite.first.pid);
  const std::u16string writer = ustr::fromUtf8(suiteEntryId(false));
  const std::u16string sheets = ustr::fromUtf8(suiteEntryId(true));
  EXPECT_EQ(titleWhileFocused(suite.first), writer);
  ASSERT_TRUE(showSecondWindow(suite, &error)) << error;
  EXPECT_EQ(titleWhileFocused(suite.second), sheets);
  EXPECT_EQ(titleWhileFocused(suite.first), writer);
  EXPECT_EQ(titleWhileFocused(suite.second), sheets);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ApplicationTitle, ::testing::Values(Toolkit::gtk, Toolkit::qt),
                         [](const auto& p) { return std::string(toolkitName(p.param)); });

class DebianApplicationTitle : public ApplicationTitle {};

TEST_F(DebianApplicationTitle, GnomeTextEditorThroughItsEntryAndFeatherPadStartedByHand) {
  const fs::path entry = "/usr/share/applications/org.gnome.TextEditor.desktop";
  ASSERT_TRUE(fs::exists(entry))
      << entry << " is missing (scripts/install-deps.sh --with-tests installs it)";
  ASSERT_TRUE(fs::exists("/usr/bin/featherpad"))
      << "FeatherPad is missing (scripts/install-deps.sh --with-tests installs it)";
  std::string error;
  // The entry is activated over the session bus, which starts the editor.
  ASSERT_GE(session->launchEntry(entry.string(), {}, &error), 0) << error;
  EXPECT_EQ(focusedTitle({"--name", "Text Editor"}), u"org.gnome.TextEditor");

  // Qt 5 makes itself accessible only when asked at its start.
  pid_t featherpad = session->launch({"/usr/bin/featherpad", "--standalone"},
                                     {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}, &error);
  ASSERT_GT(featherpad, 0) << error;
  started.push_back(featherpad);
  EXPECT_EQ(focusedTitle({"--pid", std::to_string(featherpad)}), u"featherpad");
}

// An office suite from Debian: LibreOffice's word processor and spreadsheet in one process, which
// its launcher script starts as a child of its own, so that nothing on the process tells which
// entry it is; each window's class names its own entry.
TEST_F(DebianApplicationTitle, LibreOfficeWriterAndCalcInOneProcessEachByItsWindow) {
  const fs::path writer = "/usr/share/applications/libreoffice-writer.desktop";
  ASSERT_TRUE(fs::exists(writer) && fs::exists("/usr/share/applications/libreoffice-calc.desktop"))
      << "LibreOffice is missing (scripts/install-deps.sh --with-tests installs it)";
  // Its GTK 3 backend speaks to the accessibility service; the plain X11 one does not.
  const testing_support::Environment gtk = {{"SAL_USE_VCLPLUGIN", "gtk3"}};
  std::string error;
  pid_t launcher = session->launchEntry(writer.string(), gtk, &error);
  ASSERT_GT(launcher, 0) << error;
  started.push_back(launcher);
  EXPECT_EQ(focusedTitleInWindow({"--class", "^libreoffice-writer$"}), u"libreoffice-writer");
  // A second start hands its document to the running process and ends.
  pid_t second = session->launch({"libreoffice", "--calc"}, gtk, &error);
  ASSERT_GT(second, 0) << error;
  started.push_back(second);
  EXPECT_EQ(focusedTitleInWindow({"--class", "^libreoffice-calc$"}), u"libreoffice-calc");
}

}  // namespace
