// SPDX-License-Identifier: GPL-3.0-or-later
// A private desktop with the AT-SPI backend installed, and the two fixture editors on it, for the
// backend's tests and its benchmark. libatspi keeps one connection per process, so one desktop
// serves every test of a process.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "accessibility/ax.h"
#include "desktop/linux/atspi/atspi_desktop.h"
#include "testing/desktop_session.h"

namespace atspi_testing {

enum class Toolkit { gtk, qt };

struct Editor {
  Toolkit toolkit = Toolkit::gtk;
  pid_t pid = -1;
  int x = 0;
  int y = 0;
  int width = 560;
  int height = 420;
  // The window's class when the process has windows of several classes, so that the window can be
  // told from the others; empty when the process has the one window.
  std::string windowClass;
  // Pixels inside the text area and inside the single-line field.
  CGPoint areaPoint() const { return {x + width / 2.0, y + 250.0}; }
  CGPoint fieldPoint() const { return {x + 100.0, y + 12.0}; }
};

const char* toolkitName(Toolkit toolkit);
inline void PrintTo(Toolkit toolkit, std::ostream* out) { *out << toolkitName(toolkit); }
// The title that the editor's application element carries.
std::u16string applicationTitle(Toolkit toolkit);

// Starts the desktop and installs the backend; absent with a reason when the desktop cannot start.
testing_support::DesktopSession* startDesktop(std::string* error,
                                              const AtspiBackendOptions& options = {});
testing_support::DesktopSession* desktop();
void stopDesktop();
// Starts the desktop with both editors side by side, the GTK one on the left; editorOf gives them.
bool startDesktopWithBothEditors(std::string* error, const AtspiBackendOptions& options = {});
const Editor& editorOf(Toolkit toolkit);
// That desktop for a whole test program, started before its first test and stopped after its
// last: ::testing::AddGlobalTestEnvironment(new DesktopWithBothEditors).
class DesktopWithBothEditors : public ::testing::Environment {
 public:
  explicit DesktopWithBothEditors(const AtspiBackendOptions& options = {}) : options_(options) {}
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(startDesktopWithBothEditors(&error, options_)) << error;
  }
  void TearDown() override { stopDesktop(); }

 private:
  AtspiBackendOptions options_;
};

// Lines of slip-free words of the given length, ending without a line feed (so that a caret put
// at the end stands after the last word).
std::string sampleText(std::size_t characters);

// Starts an editor at a place of the screen and waits until its text area answers a hit test.
// An empty text file means an empty text area; the extra arguments go to the editor as they are.
bool launchEditor(Toolkit toolkit, int x, int y, Editor* editor, std::string* error,
                  const std::string& textFile = "",
                  const std::vector<std::string>& extraArguments = {});

// How an editor is started through a desktop entry written for it, <XDG_DATA_HOME>/applications/
// <entryIdOf(toolkit)>.desktop, whose Exec runs the editor through a wrapper script and names a
// window class of its own, which the entry's StartupWMClass gives: by GLib's launcher, as most
// desktops launch, or by running the Exec line, as a launcher that is not GLib's does.
enum class EntryLauncher { glib, execLine };
std::string entryIdOf(Toolkit toolkit);
// Writes the entry (a new one at every call) and starts the editor through it; *entryPath gets
// the entry's file.
bool launchEditorThroughEntry(Toolkit toolkit, int x, int y, EntryLauncher launcher, Editor* editor,
                              std::string* entryPath, std::string* error);
// One GTK editor process that shows two windows of different classes, each with a desktop entry of
// its own (<XDG_DATA_HOME>/applications/<id>.desktop, with the class as StartupWMClass), as an
// office suite shows its applications' windows: started through the first one's entry by GLib's
// launcher; the second window, to the right of the first, maps when asked to.
struct Suite {
  Editor first;
  Editor second;
  std::string firstEntry;  // the entries' files
  std::string secondEntry;
};
std::string suiteEntryId(bool second);
bool launchSuite(int x, int y, Suite* suite, std::string* error);
// Maps the second window and waits until its text area answers a hit test.
bool showSecondWindow(const Suite& suite, std::string* error);

// The title of the application element above an element.
std::u16string applicationTitleOf(const AXUIElementRef& element);

// Reads through the service, as Quillbell does.
CFTypeRef attribute(const AXUIElementRef& element, const char16_t* name, AXError* rc = nullptr);
std::u16string stringAttribute(const AXUIElementRef& element, const char16_t* name);
std::u16string role(const AXUIElementRef& element);
std::optional<CFRange> rangeAttribute(const AXUIElementRef& element);
AXUIElementRef elementAt(CGPoint point, AXError* rc = nullptr);
// Polls a hit test until it finds an element of the given role there.
AXUIElementRef waitForElementAt(CGPoint point, const char16_t* role,
                                std::chrono::milliseconds timeout);

// Tests run once for each editor of that desktop: its text area and field, found as they show.
class EachEditorTest : public ::testing::TestWithParam<Toolkit> {
 protected:
  const Editor& editor() const { return editorOf(GetParam()); }
  AXUIElementRef area() const {
    return waitForElementAt(editor().areaPoint(), kAXTextAreaRole, std::chrono::seconds(10));
  }
  AXUIElementRef field() const {
    return waitForElementAt(editor().fieldPoint(), u"AXTextField", std::chrono::seconds(10));
  }
};

// Gives the editor's window (the one of its class, when it has one) the keyboard focus (there is
// no window manager).
bool focusWindow(const Editor& editor);
bool type(const std::string& text);

}  // namespace atspi_testing
