// SPDX-License-Identifier: GPL-3.0-or-later
// A real click on a real X server with several RandR monitors: the pixel that the mouse-down
// handler hit-tests must be the pixel clicked, on every screen of every arrangement, so that a
// click into a text area anywhere resets what the detector recorded.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <vector>

#include "desktop/linux/x11/x11_event_source.h"
#include "desktop/linux/x11/x11_screens.h"
#include "detector_fixture.h"
#include "testing/desktop_session.h"

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

using testing_support::DesktopSession;

struct Monitor {
  const char* name;
  int x, y, width, height;
  bool primary;
};

// Replaces the display's monitors: the first takes the screen's one output, the others are
// virtual. (Through libXrandr: xcb-randr's SetMonitor sends an uninitialised length.)
bool setMonitors(const std::string& display, const std::vector<Monitor>& monitors) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  Window root = DefaultRootWindow(dpy);
  XRRScreenResources* resources = XRRGetScreenResources(dpy, root);
  bool ok = resources && resources->noutput >= 1;
  for (std::size_t i = 0; ok && i < monitors.size(); ++i) {
    const Monitor& want = monitors[i];
    const bool withOutput = i == 0;
    XRRMonitorInfo* m = XRRAllocateMonitor(dpy, withOutput ? 1 : 0);
    m->name = XInternAtom(dpy, want.name, False);
    m->primary = want.primary;
    m->x = want.x;
    m->y = want.y;
    m->width = want.width;
    m->height = want.height;
    m->mwidth = 300;
    m->mheight = 300;
    if (withOutput) m->outputs[0] = resources->outputs[0];
    XRRSetMonitor(dpy, root, m);
    XRRFreeMonitors(m);
  }
  if (resources) XRRFreeScreenResources(resources);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return ok;
}

struct Arrangement {
  const char* name;
  int width, height;  // of the whole X screen
  std::vector<Monitor> monitors;
  std::vector<CGPoint> clicks;  // X pixels
};

void PrintTo(const Arrangement& a, std::ostream* os) { *os << a.name; }

class ClickOnScreens : public DesktopFixture, public ::testing::WithParamInterface<Arrangement> {
 protected:
  // A desktop of the arrangement's size with its monitors, the screen list and event source
  // installed, and Quillbell launched on it.
  void SetUp() override {
    DesktopFixture::SetUp();
    const Arrangement& a = GetParam();
    std::string error;
    session_ = DesktopSession::start(
        DesktopSession::Options{.accessibility = false, .width = a.width, .height = a.height},
        &error);
    ASSERT_TRUE(session_) << error;
    ASSERT_TRUE(setMonitors(session_->display(), a.monitors));
    screens_ = x11::ScreenList::open(session_->display(), &error);
    ASSERT_TRUE(screens_) << error;
    ASSERT_EQ(screens_->frames().size(), a.monitors.size());
    NSScreen::setProvider([s = screens_] { return s->frames(); });
    global_events::reset();
    auto source = std::make_unique<x11::EventSource>(session_->display());
    ASSERT_TRUE(source->start(&error)) << error;
    source_ = source.get();
    global_events::setSource(std::move(source));
    launch();
  }

  void TearDown() override {
    global_events::reset();
    NSScreen::setProvider(nullptr);
    screens_.reset();
    session_.reset();
    DesktopFixture::TearDown();
  }

  // Clicks the pixel and waits until the handler has asked what is under it.
  ::testing::AssertionResult click(CGPoint pixel) {
    const int before = desktop->requestCount(MemoryDesktop::Op::copyElementAtPosition);
    const int status = session_->run({"xdotool", "mousemove", std::to_string(int(pixel.x)),
                                      std::to_string(int(pixel.y)), "click", "1"});
    if (status != 0) return ::testing::AssertionFailure() << "xdotool exited with " << status;
    source_->handlePendingEvents();
    const bool asked = testing_support::waitUntil(
        [&] {
          QCoreApplication::processEvents();
          return desktop->requestCount(MemoryDesktop::Op::copyElementAtPosition) > before;
        },
        std::chrono::seconds(15));
    if (!asked) return ::testing::AssertionFailure() << "the click was never hit-tested";
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<DesktopSession> session_;
  std::shared_ptr<x11::ScreenList> screens_;
  x11::EventSource* source_ = nullptr;
};

TEST_P(ClickOnScreens, EachClickIsHitTestedAtThePixelClicked) {
  for (CGPoint pixel : GetParam().clicks) {
    const std::string at = std::to_string(int(pixel.x)) + "," + std::to_string(int(pixel.y));
    // A text area just under the pixel: the click resets what the last key press recorded.
    place(area, {{pixel.x, pixel.y}, {1, 1}});
    reads(u"typed", CFRange{5, 0});
    press(u"d");
    ASSERT_TRUE(recordedText());

    ASSERT_TRUE(click(pixel)) << at;
    ASSERT_TRUE(desktop->lastPositionAsked());
    EXPECT_EQ(desktop->lastPositionAsked()->x, pixel.x) << at;
    EXPECT_EQ(desktop->lastPositionAsked()->y, pixel.y) << at;
    EXPECT_EQ(currentElement(), area) << at;
    EXPECT_FALSE(recordedText()) << "the click at " << at << " did not reset the record";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, ClickOnScreens,
    ::testing::Values(
        Arrangement{"TallerScreenRightOfThePrimary",
                    3360,
                    1080,
                    {{"primary", 0, 0, 1440, 900, true}, {"taller", 1440, 0, 1920, 1080, false}},
                    {{2000, 500}, {1440, 1079}, {3359, 0}, {100, 800}}},
        Arrangement{"PrimaryNotAtTheOriginRightOfATallerScreen",
                    3360,
                    1080,
                    {{"taller", 0, 0, 1920, 1080, false}, {"primary", 1920, 0, 1440, 900, true}},
                    {{100, 1000}, {1919, 1079}, {2000, 100}, {3359, 899}}},
        Arrangement{"StackedWithATallerScreenBelowThePrimary",
                    1920,
                    1980,
                    {{"primary", 0, 0, 1440, 900, true}, {"below", 0, 900, 1920, 1080, false}},
                    {{1800, 1500}, {0, 900}, {1919, 1979}, {700, 899}}},
        Arrangement{"StackedWithThePrimaryBelowATallerScreen",
                    1920,
                    1980,
                    {{"primary", 0, 1080, 1440, 900, true}, {"above", 0, 0, 1920, 1080, false}},
                    {{100, 1500}, {0, 1080}, {1439, 1979}, {1800, 500}, {1919, 0}}},
        Arrangement{"PrimaryBesideATallerScreenAlignedAtTheBottom",
                    3360,
                    1080,
                    {{"taller", 0, 0, 1920, 1080, false}, {"primary", 1920, 180, 1440, 900, true}},
                    {{2000, 500}, {1920, 180}, {3359, 1079}, {100, 100}, {1919, 1079}}}),
    [](const ::testing::TestParamInfo<Arrangement>& p) { return p.param.name; });

}  // namespace
