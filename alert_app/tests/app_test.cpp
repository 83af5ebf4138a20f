// SPDX-License-Identifier: GPL-3.0-or-later
// Quillbell.app as a user runs it, on a private X server: the settings window shows at launch,
// closing it leaves Quillbell running, launching Quillbell again brings the window back (the
// second launch ends at once, with status 0), and Quit ends the program.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/desktop_session.h"
#include "testing/process.h"

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using testing_support::DesktopSession;
using testing_support::waitUntil;
using namespace std::chrono_literals;

// Looks at the top-level windows of the X server the way a window manager would.
class Screen {
 public:
  explicit Screen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // Windows come and go while they are looked at; a request about one that just went fails,
    // which must not end the test (Xlib's own handler exits the process).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  bool ok() const { return display_ != nullptr; }

  // The mapped top-level windows whose title is exactly the given one.
  std::vector<Window> viewable(const std::string& title) {
    std::vector<Window> found;
    Window root = DefaultRootWindow(display_), parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, children[i], &attributes) &&
          attributes.map_state == IsViewable && titleOf(children[i]) == title) {
        found.push_back(children[i]);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // What the close button of a window manager does: asks the window's owner to close it.
  void close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  std::string titleOf(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
    if (XGetWindowProperty(display_, window, name, 0, 1024, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success &&
        data) {
      title.assign(reinterpret_cast<char*>(data), items);
    }
    if (data) XFree(data);
    return title;
  }

  Display* display_;
};

class QuillbellApp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    DesktopSession::Options options;
    options.accessibility = false;
    session = DesktopSession::start(options, &error);
    ASSERT_TRUE(session) << error;
    fs::path root = session->folder();
    fs::create_directories(root / "data");
    environment = {{"QT_QPA_PLATFORM", "xcb"}, {"XDG_DATA_DIRS", (root / "data").string()}};
    screen = std::make_unique<Screen>(session->display());
    ASSERT_TRUE(screen->ok());
  }

  pid_t launch() {
    std::string error;
    pid_t pid = session->launch({QUILLBELL_EXECUTABLE}, environment, &error);
    EXPECT_GT(pid, 0) << error;
    return pid;
  }

  bool shows(const std::string& title) { return !screen->viewable(title).empty(); }

  void press(Window window, const std::string& keys) {
    EXPECT_EQ(session->run({"xdotool", "windowfocus", "--sync", std::to_string(window)}), 0);
    EXPECT_EQ(session->run({"xdotool", "key", keys}), 0);
  }

  std::unique_ptr<DesktopSession> session;
  testing_support::Environment environment;
  std::unique_ptr<Screen> screen;
};

TEST_F(QuillbellApp, ASecondLaunchBringsTheClosedWindowBackAndQuitEndsTheProgram) {
  const std::string settings = "Quillbell Settings";
  pid_t first = launch();
  ASSERT_TRUE(waitUntil([&] { return shows(settings) && shows("Quillbell"); }, 30s))
      << "the settings window and the accessibility alert show at launch";

  // The alert's default button opens the accessibility pane and lets Quillbell go on.
  press(screen->viewable("Quillbell").front(), "Return");
  ASSERT_TRUE(waitUntil([&] { return !shows("Quillbell"); }, 30s));

  // Closing the settings window hides it; Quillbell keeps running.
  screen->close(screen->viewable(settings).front());
  ASSERT_TRUE(waitUntil([&] { return !shows(settings); }, 30s));
  EXPECT_FALSE(testing_support::waitFor(first, 200ms)) << "Quillbell ended with its window";

  pid_t second = launch();
  EXPECT_EQ(testing_support::waitFor(second, 30s), std::optional<int>(0));
  session->stopProgram(second);
  ASSERT_TRUE(waitUntil([&] { return shows(settings); }, 30s))
      << "the first Quillbell brought its window back";

  press(screen->viewable(settings).front(), "ctrl+q");
  EXPECT_EQ(testing_support::waitFor(first, 30s), std::optional<int>(0));
  session->stopProgram(first);
}

}  // namespace
