// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 event source and screen list on a private Xvfb: xdotool types and clicks into a window
// of another program (and into one of this process), and the monitors must see what a user did,
// with the characters and locations that the programs expect.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appkit/event.h"
#include "appkit/screen.h"
#include "desktop/linux/x11/x11_connection.h"
#include "desktop/linux/x11/x11_event_source.h"
#include "desktop/linux/x11/x11_screens.h"
#include "desktop/linux/x11/xcb_handles.h"
#include "foundation/log.h"
#include "testing/desktop_session.h"

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

using testing_support::DesktopSession;
using x11::XcbPtr;

// The limit given to the polling waits below, generous because the X server and xdotool are
// separate processes.
constexpr auto kWait = std::chrono::milliseconds(15000);
// The size of the server that SetUp starts. The expected y values depend on it, since locations
// count from the bottom: pixel row 260 becomes 1024 - 1 - 260 = 763.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// Exact comparison is right here: the frames come from whole pixel numbers, which floating point
// holds exactly.
bool sameRect(const CGRect& a, const CGRect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
         a.size.height == b.size.height;
}

std::string describe(const std::vector<CGRect>& frames) {
  std::string out;
  for (const CGRect& r : frames) {
    out += "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " +
           std::to_string(r.size.width) + ", " + std::to_string(r.size.height) + ") ";
  }
  return out;
}

// The pixel that a bottom-left-origin point stands for, by the rule the programs use: on some
// screen, y mirrored about the first screen's top edge.
CGPoint pixelOf(CGPoint p) {
  // With a single 1280x1024 screen, the point (150, 763) gives row 0 + 1024 - 763 - 1 = 260. A
  // point on no screen gives (-1, -1), which matches no pixel the tests click. An empty screen
  // list returns there too, before front() is called.
  std::vector<NSScreen> screens = NSScreen::screens();
  bool onAScreen = false;
  for (const NSScreen& s : screens) onAScreen = onAScreen || NSPointInRect(p, s.frame());
  if (!onAScreen) return {-1, -1};
  const CGRect first = screens.front().frame();
  return {p.x, first.origin.y + first.size.height - p.y - 1};
}

// A top-level window of this very process, on a connection of its own, marked with its pid the
// way toolkits mark theirs.
class OwnWindow {
 public:
  // If connecting fails, the constructor returns with window_ still 0 and ok() reports it, since a
  // constructor cannot use ASSERT.
  OwnWindow(const std::string& display, const std::string& name, int x, int y, int w, int h) {
    int screenNumber = 0;
    std::string reason;
    connection_ = x11::connectToDisplay(display, &screenNumber, &reason);
    if (!connection_) return;
    xcb_connection_t* c = connection_.get();
    xcb_screen_t* screen = x11::screenOfNumber(c, screenNumber);
    window_ = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel,
                               XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(name.size()), name.data());
    // The 0 asks the server to create the atom if it does not exist yet, and 11 is the length of
    // the name.
    auto atom = x11::reply<xcb_intern_atom_reply_t>(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"),
                                                    xcb_intern_atom_reply);
    // The pid of the test process itself. The probe program sets the same property with its own
    // pid, and that difference separates the two windows in the test of dropped events.
    const auto pid = static_cast<uint32_t>(::getpid());
    if (atom) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                          &pid);
    }
    xcb_map_window(c, window_);
    // xcb buffers requests. Without the flush the window might never appear, and the search for it
    // would wait in vain.
    xcb_flush(c);
  }
  bool ok() const { return connection_ && window_ != 0; }

 private:
  // Held as long as the window is needed: the X server destroys a client's windows when its
  // connection closes.
  x11::XcbConnection connection_;
  xcb_window_t window_ = 0;
};

class X11Events : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    session_ = DesktopSession::start(
        DesktopSession::Options{
            .accessibility = false, .width = kScreenWidth, .height = kScreenHeight},
        &error);
    ASSERT_TRUE(session_) << error;
    // One connection for both, as a program's desktop services share it.
    display_ = x11::Connection::open(session_->display(), &error);
    ASSERT_TRUE(display_) << error;
    screens_ = x11::ScreenList::open(display_);
    NSScreen::setProvider([s = screens_] { return s->frames(); });

    global_events::reset();
    auto source = std::make_unique<x11::EventSource>(display_);
    ASSERT_TRUE(source->start(&error)) << error;
    source_ = source.get();
    global_events::setSource(std::move(source));
    NSEvent::addGlobalMonitorForEventsMatchingMask(
        NSKeyDownMask | NSLeftMouseDownMask, [this](const NSEvent& e) { events_.push_back(e); });
  }

  void TearDown() override {
    global_events::reset();
    NSScreen::setProvider({});
    screens_.reset();
    display_.reset();
    session_.reset();
  }

  // Starts a window of another program and gives back its id (as xdotool prints it).
  std::string probeWindow(const std::string& name, int x, int y, int w, int h) {
    std::string error;
    // The probe takes exactly these five arguments: name, x, y, width and height. Launching does
    // not wait for its window; the search in findWindow does.
    pid_t pid = session_->launch({X11_PROBE_WINDOW, name, std::to_string(x), std::to_string(y),
                                  std::to_string(w), std::to_string(h)},
                                 {}, &error);
    EXPECT_GT(pid, 0) << error;
    return findWindow(name);
  }

  std::string findWindow(const std::string& name) {
    std::string out;
    // --sync makes xdotool wait until a match exists. The anchors keep a name from matching as
    // part of a longer one.
    EXPECT_EQ(session_->run({"xdotool", "search", "--sync", "--name", "^" + name + "$"}, &out), 0);
    // xdotool prints one id per line and the first is taken. If there is no newline, find gives
    // npos and the whole text is kept.
    return out.substr(0, out.find('\n'));
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(session_->run(args), 0);
    // Where each event went is read when it is handled: handle them before the next step.
    source_->handlePendingEvents();
  }

  // Waits until the focus has really moved, so that keys typed next do not go to the window that
  // had it before.
  void focus(const std::string& window) { xdotool({"windowfocus", "--sync", window}); }

  // Runs the event loop until n events have arrived.
  bool waitForEvents(std::size_t n) {
    // Returns as soon as n or more have arrived, so it cannot show that there were no extra
    // events. Tests that care check the exact size or the whole list afterwards.
    return testing_support::waitUntil(
        [&] {
          QCoreApplication::processEvents();
          return events_.size() >= n;
        },
        kWait);
  }

  // A mouse press becomes a marker string, so one comparison checks keys and clicks together with
  // their order.
  std::vector<std::u16string> typed() const {
    std::vector<std::u16string> out;
    for (const NSEvent& e : events_) {
      out.push_back(e.type() == NSEventTypeKeyDown ? e.characters() : u"<mouse>");
    }
    return out;
  }

  std::unique_ptr<DesktopSession> session_;
  std::shared_ptr<x11::Connection> display_;
  std::shared_ptr<x11::ScreenList> screens_;
  x11::EventSource* source_ = nullptr;
  std::vector<NSEvent> events_;
};

TEST_F(X11Events, KeysArriveWithTheirCharacters) {
  focus(probeWindow("probe-keys", 100, 100, 400, 300));
  // Shifted characters go through a Shift press of their own, which types nothing.
  xdotool({"type", "--delay", "20", "Hi, you!"});
  xdotool({"key",    "--delay", "20",        "BackSpace", "Up",       "Down",   "Left",   "Right",
           "Return", "Tab",     "shift+Tab", "Escape",    "Delete",   "Insert", "Home",   "End",
           "Prior",  "Next",    "F1",        "F12",       "KP_Enter", "ctrl+a", "KP_End", "KP_1"});
  // 8 typed characters and 21 named keys make 29 events. Navigation and function keys give
  // characters from the private range at U+F700, as AppKit does. Shift+Tab gives 0x19 where Tab
  // gives 0x09, the keypad's Enter gives 0x03 where Return gives 0x0d, and Ctrl+A gives 0x01.
  // KP_End gives the same as End, while KP_1 gives the digit.
  const std::vector<std::u16string> expected = {
      u"H",      u"i",      u",",      u" ",      u"y",      u"o",      u"u",      u"!",
      u"\x7f",   u"\uF700", u"\uF701", u"\uF702", u"\uF703", u"\r",     u"\t",     u"\x19",
      u"\x1b",   u"\uF728", u"\uF727", u"\uF729", u"\uF72B", u"\uF72C", u"\uF72D", u"\uF704",
      u"\uF70F", u"\x03",   u"\x01",   u"\uF72B", u"1"};
  ASSERT_TRUE(waitForEvents(expected.size())) << events_.size() << " events";
  // Comparing the whole list also proves that the Shift and Ctrl presses added nothing: an extra
  // entry would push the rest out of place.
  EXPECT_EQ(typed(), expected);
}

// Another user of the shared connection (the accessibility backend, say) waits for an answer
// while keys are on their way, outside the source's own handling: the reply's read takes the keys'
// events off the socket with it, and nothing more comes to wake the source. It still hands them
// on, before the event loop sleeps.
TEST_F(X11Events, KeysReadByAnotherUserOfTheConnectionAreStillDelivered) {
  focus(probeWindow("probe-shared", 100, 100, 400, 300));
  ASSERT_EQ(session_->run({"xdotool", "type", "--delay", "20", "ab"}), 0);
  xcb_connection_t* c = display_->get();
  ASSERT_TRUE(x11::reply<xcb_get_input_focus_reply_t>(c, xcb_get_input_focus(c),
                                                      xcb_get_input_focus_reply));
  // The program's own loop, which sleeps until something wakes it; a timer wakes it now and then.
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (events_.size() >= 2) loop.quit();
  });
  tick.start(10);
  QTimer::singleShot(kWait, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(typed(), (std::vector<std::u16string>{u"a", u"b"}));
}

TEST_F(X11Events, AutoRepeatedKeyGivesRepeatedKeyDowns) {
  focus(probeWindow("probe-repeat", 100, 100, 400, 300));
  // Pressed without a release, so that the server itself produces the repeats: the wait for 4
  // events needs the press and three of them.
  xdotool({"keydown", "a"});
  // The server repeats after its delay (660 ms by default) at 25 a second.
  bool repeated = waitForEvents(4);
  // The key is released before the result is asserted, so a failure does not leave it repeating.
  xdotool({"keyup", "a"});
  xdotool({"key", "b"});
  ASSERT_TRUE(repeated) << events_.size() << " events";
  // The number of repeats depends on timing, so the test waits for the "b" as an end mark instead
  // of a count. Once it is last, every repeat of "a" has arrived.
  ASSERT_TRUE(testing_support::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return !events_.empty() && events_.back().characters() == u"b";
      },
      kWait));
  // Stops before the last event, the "b". Writing i + 1 < size() avoids the unsigned wrap that
  // size() - 1 would risk on an empty list.
  for (std::size_t i = 0; i + 1 < events_.size(); ++i) {
    EXPECT_EQ(events_[i].type(), NSEventTypeKeyDown);
    EXPECT_EQ(events_[i].characters(), u"a") << "event " << i;
  }
}

TEST_F(X11Events, DeadKeyComposesWithTheNextKey) {
  // Bind dead_acute to a keycode that has no symbol, so that xdotool finds it in the keymap
  // and the source must take up the changed keymap.
  int screenNumber = 0;
  std::string reason;
  x11::XcbConnection c = x11::connectToDisplay(session_->display(), &screenNumber, &reason);
  ASSERT_TRUE(c) << reason;
  const xcb_setup_t* setup = xcb_get_setup(c.get());
  // Keycodes lie between 8 and 255 in the X protocol, so there are at most 248 and the count fits
  // in a byte.
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto map = x11::reply<xcb_get_keyboard_mapping_reply_t>(
      c.get(), xcb_get_keyboard_mapping(c.get(), setup->min_keycode, count),
      xcb_get_keyboard_mapping_reply);
  ASSERT_TRUE(map);
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  const int perKey = map->keysyms_per_keycode;
  int spare = -1;
  // The reply is a flat table with perKey symbols for each keycode, starting at min_keycode:
  // symbol i of keycode min_keycode + k is at k * perKey + i. A keycode is free when its whole row
  // is 0, meaning no symbol. The search runs from the top and stops at the first free one.
  for (int k = count - 1; k >= 0 && spare < 0; --k) {
    bool empty = true;
    for (int i = 0; i < perKey; ++i) empty = empty && syms[k * perKey + i] == 0;
    if (empty) spare = setup->min_keycode + k;
  }
  ASSERT_GE(spare, 0);
  std::vector<xcb_keysym_t> binding(static_cast<std::size_t>(perKey), 0);
  // Bound both without and with Shift, so the symbol is the same in either state.
  binding[0] = binding[1] = 0xfe51;  // dead_acute
  xcb_change_keyboard_mapping(c.get(), 1, static_cast<xcb_keycode_t>(spare),
                              static_cast<uint8_t>(perKey), binding.data());
  xcb_flush(c.get());

  focus(probeWindow("probe-dead", 100, 100, 400, 300));
  xdotool({"key", "--delay", "50", "dead_acute", "e", "x"});
  ASSERT_TRUE(waitForEvents(3)) << events_.size() << " events";
  // The dead key still gives an event, but with no characters. The "e" then arrives as U+00E9, and
  // the plain "x" shows that the accent was used up and does not carry over.
  EXPECT_EQ(typed(), (std::vector<std::u16string>{u"", u"\u00e9", u"x"}));
}

TEST_F(X11Events, LeftClickGivesTheLocationOfThePixelClicked) {
  probeWindow("probe-click", 100, 200, 400, 300);
  xdotool({"mousemove", "150", "260", "click", "1"});
  ASSERT_TRUE(waitForEvents(1));
  ASSERT_EQ(events_[0].type(), NSEventTypeLeftMouseDown);
  EXPECT_EQ(events_[0].locationInWindow().x, 150);
  // Row 260 from the top is 1024 - 1 - 260 = 763 from the bottom. The extra 1 is there because
  // rows count from 0: the bottom row, 1023, must give 0.
  EXPECT_EQ(events_[0].locationInWindow().y, kScreenHeight - 1 - 260);
  CGPoint pixel = pixelOf(events_[0].locationInWindow());
  EXPECT_EQ(pixel.x, 150);
  EXPECT_EQ(pixel.y, 260);

  // Right and middle buttons and the wheel give nothing; the next left click is the next event.
  xdotool({"click", "3", "click", "2", "click", "4", "mousemove", "499", "499", "click", "1"});
  ASSERT_TRUE(waitForEvents(2));
  // Events come in order, so anything from buttons 3, 2 or 4 would already be here before the
  // second left click.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].type(), NSEventTypeLeftMouseDown);
  pixel = pixelOf(events_[1].locationInWindow());
  EXPECT_EQ(pixel.x, 499);
  EXPECT_EQ(pixel.y, 499);
}

TEST_F(X11Events, LeftHandedMappingMakesTheRightButtonTheLeft) {
  int screenNumber = 0;
  std::string reason;
  x11::XcbConnection c = x11::connectToDisplay(session_->display(), &screenNumber, &reason);
  ASSERT_TRUE(c) << reason;
  auto current = x11::reply<xcb_get_pointer_mapping_reply_t>(
      c.get(), xcb_get_pointer_mapping(c.get()), xcb_get_pointer_mapping_reply);
  ASSERT_TRUE(current);
  const uint8_t* map = xcb_get_pointer_mapping_map(current.get());
  // Entry i holds the logical number of physical button i + 1. Swapping the first and third turns
  // 1, 2, 3 into 3, 2, 1. The mapping is global to the server, which is private to this test, so
  // it is not put back.
  std::vector<uint8_t> swapped(map, map + xcb_get_pointer_mapping_map_length(current.get()));
  ASSERT_GE(swapped.size(), 3u);
  std::swap(swapped[0], swapped[2]);
  auto set = x11::reply<xcb_set_pointer_mapping_reply_t>(
      c.get(),
      xcb_set_pointer_mapping(c.get(), static_cast<uint8_t>(swapped.size()), swapped.data()),
      xcb_set_pointer_mapping_reply);
  ASSERT_TRUE(set);
  // A reply alone is not success: the server can refuse the change, for instance as busy while a
  // button is held down.
  ASSERT_EQ(set->status, XCB_MAPPING_STATUS_SUCCESS);

  probeWindow("probe-left-handed", 100, 200, 400, 300);
  // xdotool presses physical buttons, which the server then maps. Button 1 now acts as the right
  // one and must give nothing, while button 3 acts as the left one and must be reported at x 130.
  xdotool({"mousemove", "120", "220", "click", "1", "mousemove", "130", "230", "click", "3"});
  ASSERT_TRUE(waitForEvents(1));
  // The barrier: a second press of the (now left) physical right button.
  xdotool({"mousemove", "140", "240", "click", "3"});
  ASSERT_TRUE(waitForEvents(2)) << events_.size() << " events";
  ASSERT_EQ(events_.size(), 2u);
  // The different x values tell the presses apart. 120 in first place would mean that the physical
  // left button was still taken for the left.
  EXPECT_EQ(pixelOf(events_[0].locationInWindow()).x, 130);
  EXPECT_EQ(pixelOf(events_[1].locationInWindow()).x, 140);
}

TEST_F(X11Events, EventsToThisProgramsOwnWindowAreDropped) {
  // This window covers 700 to 999 across and the probe's 100 to 399, so they do not overlap and
  // the pointer position settles which of them is clicked.
  OwnWindow own(session_->display(), "own-window", 700, 100, 300, 300);
  ASSERT_TRUE(own.ok());
  const std::string ownId = findWindow("own-window");
  const std::string other = probeWindow("probe-other", 100, 100, 300, 300);

  focus(ownId);
  xdotool({"type", "--delay", "20", "xz"});
  xdotool({"mousemove", "800", "200", "click", "1"});
  // The keyboard focus stays on this program's window while the pointer is over the other one:
  // keys still go to the focused window.
  xdotool({"mousemove", "150", "150", "type", "w"});
  focus(other);
  // Both events below go to the other program and act as the barrier: had "xz", "w" or the click
  // at (800, 200) leaked through, they would stand before the "y" in the list.
  xdotool({"type", "y"});
  xdotool({"mousemove", "150", "160", "click", "1"});
  ASSERT_TRUE(waitForEvents(2));
  ASSERT_EQ(typed(), (std::vector<std::u16string>{u"y", u"<mouse>"}));
  // Row 160 belongs to the last click; the earlier pointer move over the same window stopped at
  // 150.
  EXPECT_EQ(pixelOf(events_[1].locationInWindow()).y, 160);
}

TEST_F(X11Events, LosingTheDisplayStopsTheSourceWithALogLine) {
  std::vector<std::string> lines;
  LogCapture capture([&](const std::string& line) { lines.push_back(line); });
  // Ends the X server while the source and the screen list are still connected. The capture is set
  // up first so that the line cannot be missed.
  session_.reset();
  bool logged = testing_support::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        for (const std::string& l : lines) {
          if (l.find("lost the connection to the X11 display") != std::string::npos) return true;
        }
        return false;
      },
      kWait);
  EXPECT_TRUE(logged);
  EXPECT_TRUE(events_.empty());
  // A lost display means no screens, not the last known ones.
  EXPECT_TRUE(screens_->frames().empty());
}

TEST_F(X11Events, ScreenListFollowsTheRandRMonitors) {
  // at(0) throws on an empty list, where [] would be undefined behaviour.
  EXPECT_TRUE(sameRect(screens_->frames().at(0), CGRectMake(0, 0, kScreenWidth, kScreenHeight)))
      << describe(screens_->frames());
  EXPECT_EQ(screens_->frames().size(), 1u);

  // Two monitors side by side: the left one takes the screen's output, the right one, taller
  // and primary, is a virtual monitor. (Set through libXrandr: xcb-randr's SetMonitor sends an
  // uninitialised length.)
  Display* dpy = XOpenDisplay(session_->display().c_str());
  ASSERT_TRUE(dpy);
  Window root = DefaultRootWindow(dpy);
  XRRScreenResources* resources = XRRGetScreenResources(dpy, root);
  ASSERT_TRUE(resources && resources->noutput >= 1);
  auto setMonitor = [&](const char* name, int x, int y, int w, int h, bool primary,
                        bool withOutput) {
    // The monitor is allocated with room for as many outputs as it will list, so outputs[0] may be
    // written in the first case alone.
    XRRMonitorInfo* m = XRRAllocateMonitor(dpy, withOutput ? 1 : 0);
    m->name = XInternAtom(dpy, name, False);
    m->primary = primary;
    m->x = x;
    m->y = y;
    m->width = w;
    m->height = h;
    // The physical size in millimetres. The test does not look at it.
    m->mwidth = 300;
    m->mheight = 300;
    if (withOutput) m->outputs[0] = resources->outputs[0];
    XRRSetMonitor(dpy, root, m);
    XRRFreeMonitors(m);
  };
  setMonitor("left", 0, 0, 640, 512, false, true);
  setMonitor("right", 640, 0, 640, 1024, true, false);
  // Waits until the server has carried out both requests. The screen list asks over a connection
  // of its own, and without this it could still see the old layout.
  XSync(dpy, False);
  XRRFreeScreenResources(resources);
  XCloseDisplay(dpy);

  std::vector<CGRect> frames = screens_->frames();
  // Exactly two: an output that belongs to a monitor set by a client no longer gets an automatic
  // one covering the whole screen.
  ASSERT_EQ(frames.size(), 2u) << describe(frames);
  EXPECT_TRUE(sameRect(frames[0], CGRectMake(640, 0, 640, 1024))) << describe(frames);
  // The left monitor is 512 high and starts at the top row, so its bottom edge lies at 1024 - 0 -
  // 512 = 512 above that of the primary. The x values are not shifted: the primary keeps its 640.
  EXPECT_TRUE(sameRect(frames[1], CGRectMake(0, 512, 640, 512))) << describe(frames);
  // The list that NSScreen hands out is the same, read afresh.
  std::vector<NSScreen> screens = NSScreen::screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(sameRect(screens[0].frame(), frames[0]));
}

TEST(X11ScreenFrames, PrimaryFirstAndFlippedAboutIt) {
  struct Case {
    const char* name;
    std::vector<x11::Monitor> monitors;
    std::vector<CGRect> expected;
  };
  // The expected y is the first screen's height minus the monitor's y minus its own height: 1080 -
  // 200 - 1024 = -144 in the second case. The flagged monitor, or else the first listed, leads,
  // unless it is off row 0 while another is on it: then the first listed on row 0 leads and the
  // primary follows. The others keep their order.
  const Case cases[] = {
      {"none", {}, {}},
      {"primary listed second, above-left of the first",
       {{1920, 200, 1280, 1024, false}, {0, 0, 1920, 1080, true}},
       {CGRectMake(0, 0, 1920, 1080), CGRectMake(1920, -144, 1280, 1024)}},
      {"no monitor flagged: the first is primary",
       {{0, 0, 1280, 1024, false}, {0, 1024, 1280, 1024, false}, {1280, 0, 800, 600, false}},
       {CGRectMake(0, 0, 1280, 1024), CGRectMake(0, -1024, 1280, 1024),
        CGRectMake(1280, 424, 800, 600)}},
      {"two flagged: the first flagged wins, the rest keep their order",
       {{0, 0, 100, 100, false}, {100, 0, 200, 200, true}, {300, 0, 50, 50, true}},
       {CGRectMake(100, 0, 200, 200), CGRectMake(0, 100, 100, 100), CGRectMake(300, 150, 50, 50)}},
      {"primary below another: the one at the top row is first",
       {{0, 1080, 1440, 900, true}, {0, 0, 1920, 1080, false}},
       {CGRectMake(0, 0, 1920, 1080), CGRectMake(0, -900, 1440, 900)}},
      {"primary beside a taller one, aligned at the bottom: the first at the top row is first",
       {{1920, 180, 1440, 900, true}, {3360, 0, 800, 600, false}, {0, 0, 1920, 1080, false}},
       {CGRectMake(3360, 0, 800, 600), CGRectMake(1920, -480, 1440, 900),
        CGRectMake(0, -480, 1920, 1080)}},
      {"nothing at the top row: the primary stays first",
       {{0, 50, 100, 100, false}, {100, 20, 100, 100, true}},
       {CGRectMake(100, -20, 100, 100), CGRectMake(0, -50, 100, 100)}},
  };
  for (const Case& c : cases) {
    // Works on plain data, so this test needs no X server.
    std::vector<CGRect> frames = x11::screenFramesFromMonitors(c.monitors);
    // Must stop the test on a mismatch, because the loop below indexes expected with the positions
    // of frames.
    ASSERT_EQ(frames.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(sameRect(frames[i], c.expected[i])) << c.name << ": " << describe(frames);
    }
  }
}

// Without a display the source cannot start and says why; so does the screen list.
TEST(X11Start, FailsWithAReasonWithoutADisplay) {
  const char* saved = std::getenv("DISPLAY");
  // Copied because the pointer from getenv may no longer be valid once the environment changes.
  // Afterwards saved serves just to tell whether the variable was set.
  const std::string savedDisplay = saved ? saved : "";
  ::unsetenv("DISPLAY");

  std::string reason;
  // With no display named, the source falls back on DISPLAY, which has just been removed.
  EXPECT_FALSE(x11::EventSource().start(&reason));
  EXPECT_NE(reason.find("DISPLAY is not set"), std::string::npos) << reason;
  // Cleared before each new attempt, so that an old reason cannot satisfy the next check.
  reason.clear();
  EXPECT_FALSE(x11::ScreenList::open({}, &reason));
  EXPECT_NE(reason.find("no X11 display"), std::string::npos) << reason;
  reason.clear();
  // A display nobody serves.
  EXPECT_FALSE(x11::EventSource(":65500").start(&reason));
  EXPECT_NE(reason.find("cannot connect"), std::string::npos) << reason;
  // Put back for tests that run later in the same process. If DISPLAY was unset before, it stays
  // unset and does not become an empty string.
  if (saved) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
}

}  // namespace
