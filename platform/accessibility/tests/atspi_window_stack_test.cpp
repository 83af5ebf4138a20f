// SPDX-License-Identifier: GPL-3.0-or-later
// Which window has the keyboard and what it says of its application, on a private X server with
// windows made by hand as window managers and toolkits arrange theirs: a client window inside a
// frame that names no process, a focus on a child of the client, a client without a frame, and
// the focus left to the pointer with the window manager's active window on the root.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>
#include <optional>
#include <string>

#include "desktop/linux/atspi/window_stack.h"
#include "desktop/linux/x11/x11_connection.h"
#include "testing/desktop_session.h"

namespace {

using atspi_x11::WindowClass;
using atspi_x11::WindowId;

constexpr pid_t kSuite = 4242;
constexpr pid_t kOther = 5151;
constexpr xcb_window_t kPointerRoot = 1;

class WindowStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    session_ = testing_support::DesktopSession::start({.accessibility = false}, &error);
    ASSERT_TRUE(session_) << error;
    display_ = x11::Connection::open(session_->display(), &error);
    ASSERT_TRUE(display_) << error;
    stack_ = std::make_unique<atspi_x11::WindowStack>(display_);
  }

  // A mapped window; one that names a process carries _NET_WM_PID and the WM_CLASS given.
  xcb_window_t window(xcb_window_t parent, pid_t pid, const std::string& wmClass = {}) {
    xcb_connection_t* c = display_->get();
    xcb_window_t id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, 10, 10, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, display_->screen().root_visual, 0, nullptr);
    if (pid > 0) {
      const auto value = static_cast<std::uint32_t>(pid);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, display_->atoms().netWmPid,
                          XCB_ATOM_CARDINAL, 32, 1, &value);
    }
    if (!wmClass.empty()) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    }
    xcb_map_window(c, id);
    return id;
  }

  ::testing::AssertionResult focus(xcb_window_t target) {
    xcb_connection_t* c = display_->get();
    x11::XcbPtr<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, target, XCB_CURRENT_TIME)));
    if (error) return ::testing::AssertionFailure() << "X error " << int(error->error_code);
    return ::testing::AssertionSuccess();
  }

  void setActiveWindow(xcb_window_t active) {
    xcb_change_property(display_->get(), XCB_PROP_MODE_REPLACE, display_->root(),
                        display_->atoms().netActiveWindow, XCB_ATOM_WINDOW, 32, 1, &active);
  }

  std::unique_ptr<testing_support::DesktopSession> session_;
  std::shared_ptr<x11::Connection> display_;
  std::unique_ptr<atspi_x11::WindowStack> stack_;
};

TEST_F(WindowStackTest, TheProcessWindowThatHasTheKeyboard) {
  const xcb_window_t root = display_->root();
  const xcb_window_t frame = window(root, 0);
  const xcb_window_t client = window(frame, kSuite, std::string("soffice\0Writer\0", 15));
  const xcb_window_t inner = window(client, 0);
  const xcb_window_t unframed = window(root, kSuite, std::string("soffice\0Sheets\0", 15));
  const xcb_window_t other = window(root, kOther);
  struct {
    const char* what;
    xcb_window_t focused;
    xcb_window_t active;  // _NET_ACTIVE_WINDOW, none when 0
    pid_t asked;
    std::optional<WindowId> found;
  } cases[] = {
      {"the client window itself", client, 0, kSuite, client},
      {"a child of the client (a toolkit's focus window)", inner, 0, kSuite, client},
      {"the window manager's frame around it", frame, 0, kSuite, client},
      {"a top-level client without a frame", unframed, 0, kSuite, unframed},
      {"another process's window", other, 0, kSuite, std::nullopt},
      {"that process asks", other, 0, kOther, other},
      {"a window of the first, asked for the other", inner, 0, kOther, std::nullopt},
      {"the focus on the root, the active window the unframed one", root, unframed, kSuite,
       unframed},
      {"the focus following the pointer, the active window the framed client", kPointerRoot, client,
       kSuite, client},
      {"the focus following the pointer and nothing active", kPointerRoot, 0, kSuite, std::nullopt},
      {"no focus at all, another's window active", XCB_NONE, other, kSuite, std::nullopt},
  };
  for (const auto& c : cases) {
    setActiveWindow(c.active);
    ASSERT_TRUE(focus(c.focused)) << c.what;
    EXPECT_EQ(stack_->focusedWindowOf(c.asked), c.found) << c.what;
  }
  EXPECT_EQ(stack_->classOf(client), (WindowClass{"", "soffice", "Writer"}));
  EXPECT_EQ(stack_->classOf(unframed), (WindowClass{"", "soffice", "Sheets"}));
}

// Every window of the process, framed or not, with what each says.
TEST_F(WindowStackTest, TheWindowsOfAProcess) {
  const xcb_window_t frame = window(display_->root(), 0);
  window(frame, kSuite, std::string("soffice\0Writer\0", 15));
  window(display_->root(), kSuite, std::string("soffice\0Sheets\0", 15));
  window(display_->root(), kOther, std::string("other\0Other\0", 12));
  std::vector<WindowClass> found = stack_->windowClassesOf(kSuite);
  ASSERT_EQ(found.size(), 2u);
  // The top-level windows first, then those inside frames.
  EXPECT_EQ(found[0], (WindowClass{"", "soffice", "Sheets"}));
  EXPECT_EQ(found[1], (WindowClass{"", "soffice", "Writer"}));
}

// Without a usable connection nothing is found, and nothing fails.
TEST_F(WindowStackTest, ALostConnectionAnswersNothing) {
  const xcb_window_t client = window(display_->root(), kSuite, std::string("a\0A\0", 4));
  ASSERT_TRUE(focus(client));
  ASSERT_EQ(stack_->focusedWindowOf(kSuite), client);
  session_.reset();
  EXPECT_EQ(stack_->focusedWindowOf(kSuite), std::nullopt);
  EXPECT_TRUE(stack_->windowClassesOf(kSuite).empty());
  EXPECT_EQ(stack_->topmostAt(20, 20), std::nullopt);
}

}  // namespace
