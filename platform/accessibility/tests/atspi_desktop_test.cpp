// SPDX-License-Identifier: GPL-3.0-or-later
// The AT-SPI backend against real GTK 3 and Qt 6 editors on a private desktop (Xvfb, session bus,
// accessibility bus and registry): roles, the walk to the application, text and selection in
// UTF-16 units, geometry and hit testing, focus tracking, and applications that stop or exit.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>

#include "accessibility/tests/atspi_desktop_fixture.h"
#include "foundation/ustring.h"
#include "testing/process.h"

using namespace atspi_testing;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Kept answers never expire here, so that every change below is seen by its announcement.
::testing::Environment* const kDesktop = ::testing::AddGlobalTestEnvironment(
    new DesktopWithBothEditors(AtspiBackendOptions{.keepFor = std::chrono::hours(1)}));

AXUIElementRef applicationOf(AXUIElementRef element) {
  for (int depth = 0; element && depth < 32; ++depth) {
    if (role(element) == kAXApplicationRole) return element;
    element = cf::as<AXUIElement>(attribute(element, kAXParentAttribute));
  }
  return nullptr;
}

std::vector<std::u16string> namesOf(const AXUIElementRef& element) {
  CFArrayRef names;
  std::vector<std::u16string> out;
  if (AXUIElementCopyAttributeNames(element, &names) != kAXErrorSuccess) return out;
  for (const CFTypeRef& item : names->items()) out.push_back(cf::as<CFString>(item)->value());
  return out;
}

bool has(const std::vector<std::u16string>& names, const char16_t* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

AXError setValue(const AXUIElementRef& element, const char16_t* name, CFTypeRef value) {
  return AXUIElementSetAttributeValue(element, name, value);
}

AXError setRange(const AXUIElementRef& element, CFRange range) {
  return setValue(element, kAXSelectedTextRangeAttribute,
                  AXValueCreate(kAXValueCFRangeType, &range));
}

AXUIElementRef focusedElement(AXError* rc = nullptr) {
  return cf::as<AXUIElement>(
      attribute(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute, rc));
}

bool waitForFocus(const AXUIElementRef& expected, milliseconds timeout = seconds(10)) {
  return testing_support::waitUntil([&] { return CFEqual(focusedElement(), expected); }, timeout);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends SIGCONT on the way out, so that a failed assertion cannot leave the editor stopped.
struct StoppedProcess {
  explicit StoppedProcess(pid_t p) : pid(p) { ::kill(pid, SIGSTOP); }
  ~StoppedProcess() { resume(); }
  void resume() {
    if (pid > 0) ::kill(pid, SIGCONT);
    pid = -1;
  }
  pid_t pid;
};

class AtspiEditorTest : public EachEditorTest {
 protected:
  // A second editor of the same toolkit, below the first, for tests that stop or end it.
  Editor launchSpare() {
    Editor spare;
    std::string error;
    EXPECT_TRUE(launchEditor(GetParam(), editor().x, 520, &spare, &error)) << error;
    return spare;
  }
};

TEST_P(AtspiEditorTest, RolesAndTheWalkUpToTheApplication) {
  AXUIElementRef text = area();
  ASSERT_TRUE(text);
  AXUIElementRef line = field();
  ASSERT_TRUE(line) << "the single-line field is no text field";
  EXPECT_EQ(stringAttribute(text, kAXTitleAttribute), u"Editor text");
  EXPECT_EQ(stringAttribute(line, kAXTitleAttribute), u"Editor field");

  auto textNames = namesOf(text);
  for (const char16_t* name :
       {kAXRoleAttribute, kAXTitleAttribute, kAXParentAttribute, kAXPositionAttribute,
        kAXSizeAttribute, kAXValueAttribute, kAXSelectedTextRangeAttribute}) {
    EXPECT_TRUE(has(textNames, name)) << ustr::toUtf8(name);
  }
  EXPECT_EQ(textNames.front(), kAXRoleAttribute);
  EXPECT_FALSE(has(textNames, kAXFocusedUIElementAttribute));

  // Up through the parents: a window whose parent is the application, which carries the title.
  AXUIElementRef window;
  AXUIElementRef element = text;
  for (int depth = 0; depth < 16 && role(element) != kAXApplicationRole; ++depth) {
    AXUIElementRef up = cf::as<AXUIElement>(attribute(element, kAXParentAttribute));
    ASSERT_TRUE(up) << "the walk ended below the application";
    if (role(up) == kAXApplicationRole) window = element;
    element = up;
  }
  ASSERT_EQ(role(element), kAXApplicationRole);
  ASSERT_TRUE(window);
  EXPECT_EQ(role(window), u"AXWindow");
  EXPECT_EQ(stringAttribute(element, kAXTitleAttribute), applicationTitle(GetParam()));

  auto appNames = namesOf(element);
  EXPECT_FALSE(has(appNames, kAXParentAttribute));
  AXError rc = kAXErrorSuccess;
  EXPECT_FALSE(attribute(element, kAXParentAttribute, &rc));
  EXPECT_EQ(rc, kAXErrorAttributeUnsupported);
  CFIndex windows = -1;
  ASSERT_EQ(AXUIElementGetAttributeValueCount(element, u"AXWindows", &windows), kAXErrorSuccess);
  auto windowList = cf::as<CFArray>(attribute(element, u"AXWindows"));
  ASSERT_TRUE(windowList);
  EXPECT_EQ(windowList->count(), windows);
  EXPECT_TRUE(std::any_of(windowList->items().begin(), windowList->items().end(),
                          [&](const CFTypeRef& w) { return CFEqual(w, window); }));

  pid_t pid = 0;
  ASSERT_EQ(AXUIElementGetPid(text, &pid), kAXErrorSuccess);
  EXPECT_EQ(pid, editor().pid);
}

TEST_P(AtspiEditorTest, TextAndSelectionCountUtf16Units) {
  AXUIElementRef text = area();
  ASSERT_TRUE(text);
  const std::u16string value = u"one \U0001F600 two";  // the emoji takes two UTF-16 units
  ASSERT_EQ(setValue(text, kAXValueAttribute, cf::string(value)), kAXErrorSuccess);
  ASSERT_TRUE(testing_support::waitUntil(
      [&] { return stringAttribute(text, kAXValueAttribute) == value; }, seconds(5)));
  auto count = cf::as<CFNumber>(attribute(text, u"AXNumberOfCharacters"));
  ASSERT_TRUE(count);
  EXPECT_EQ(count->int64Value(), 10);

  struct Case {
    CFRange set;
    CFRange read;
  };
  const Case cases[] = {
      {{4, 2}, {4, 2}},    // the emoji itself
      {{7, 3}, {7, 3}},    // a word after the emoji
      {{10, 0}, {10, 0}},  // the caret at the end
      {{2, 0}, {2, 0}},    // the caret before the emoji
      {{5, 0}, {6, 0}},    // inside the surrogate pair: the caret moves past the pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "set {" << c.set.location << ", " << c.set.length << "}");
    ASSERT_EQ(setRange(text, c.set), kAXErrorSuccess);
    std::optional<CFRange> range;
    testing_support::waitUntil(
        [&] {
          range = rangeAttribute(text);
          return range && range->location == c.read.location && range->length == c.read.length;
        },
        seconds(5));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->location, c.read.location);
    EXPECT_EQ(range->length, c.read.length);
  }
  ASSERT_EQ(setRange(text, {4, 2}), kAXErrorSuccess);
  testing_support::waitUntil(
      [&] { return stringAttribute(text, u"AXSelectedText") == u"\U0001F600"; }, seconds(5));
  EXPECT_EQ(stringAttribute(text, u"AXSelectedText"), u"\U0001F600");

  // Refused changes leave the selection alone.
  EXPECT_EQ(setRange(text, {9, 5}), kAXErrorIllegalArgument);
  EXPECT_EQ(setValue(text, kAXSelectedTextRangeAttribute, cf::string(u"4")),
            kAXErrorIllegalArgument);
  auto after = rangeAttribute(text);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->location, 4);
  EXPECT_EQ(after->length, 2);

  bool settable = false;
  ASSERT_EQ(AXUIElementIsAttributeSettable(text, kAXValueAttribute, &settable), kAXErrorSuccess);
  EXPECT_TRUE(settable);
  ASSERT_EQ(AXUIElementIsAttributeSettable(text, kAXRoleAttribute, &settable), kAXErrorSuccess);
  EXPECT_FALSE(settable);
  settable = true;
  EXPECT_EQ(AXUIElementIsAttributeSettable(text, u"AXNoSuchAttribute", &settable),
            kAXErrorAttributeUnsupported);
  EXPECT_TRUE(settable) << "a failed call wrote its out value";
}

TEST_P(AtspiEditorTest, GeometryAndTheElementUnderAPixel) {
  AXUIElementRef text = area();
  ASSERT_TRUE(text);
  CGPoint origin;
  CGSize size;
  ASSERT_TRUE(AXValueGetValue(attribute(text, kAXPositionAttribute), kAXValueCGPointType, &origin));
  ASSERT_TRUE(AXValueGetValue(attribute(text, kAXSizeAttribute), kAXValueCGSizeType, &size));
  // Top-left origin, in screen pixels, inside the editor's window.
  EXPECT_GE(origin.x, editor().x);
  EXPECT_GE(origin.y, editor().y);
  EXPECT_LE(origin.x + size.width, editor().x + editor().width);
  EXPECT_LE(origin.y + size.height, editor().y + editor().height);
  EXPECT_GT(size.width, 100);
  EXPECT_GT(size.height, 100);

  // The corners of the text area hit it; a pixel just above it does not.
  for (CGPoint p : {CGPoint{origin.x + 1, origin.y + 1},
                    CGPoint{origin.x + size.width - 1, origin.y + size.height - 1},
                    CGPoint{origin.x + size.width / 2, origin.y + size.height / 2}}) {
    AXUIElementRef hit = elementAt(p);
    EXPECT_TRUE(CFEqual(hit, text)) << p.x << "," << p.y << ": " << ustr::toUtf8(role(hit));
  }
  AXUIElementRef above = elementAt({origin.x + 10, origin.y - 2});
  EXPECT_FALSE(CFEqual(above, text));

  // Asked of the application instead of the whole desktop.
  AXUIElementRef app = applicationOf(text);
  ASSERT_TRUE(app);
  AXUIElementRef viaApp;
  ASSERT_EQ(
      AXUIElementCopyElementAtPosition(app, float(origin.x + 5), float(origin.y + 5), &viaApp),
      kAXErrorSuccess);
  EXPECT_TRUE(CFEqual(viaApp, text));

  // Nothing there: a failure, and the out value stays as it was.
  AXUIElementRef preset = text;
  EXPECT_NE(AXUIElementCopyElementAtPosition(AXUIElementCreateSystemWide(), 1270, 1015, &preset),
            kAXErrorSuccess);
  EXPECT_EQ(preset, text);
}

TEST_P(AtspiEditorTest, FocusFollowsTheWindowTypingAndAFocusChange) {
  AXUIElementRef text = area();
  AXUIElementRef line = field();
  ASSERT_TRUE(text && line);
  // The emoji is set rather than typed: xdotool types it through a key mapping of its own that a
  // busy toolkit can read after xdotool has already restored it.
  ASSERT_EQ(setValue(text, kAXValueAttribute, cf::string(u"x\U0001F600 ")), kAXErrorSuccess);
  ASSERT_EQ(setRange(text, {4, 0}), kAXErrorSuccess);
  ASSERT_TRUE(focusWindow(editor()));
  ASSERT_TRUE(waitForFocus(text)) << "the text area's focus was not seen";

  // Typed through the X server; the editor corrects the slip before the space.
  ASSERT_TRUE(type("teh "));
  const std::u16string expected = u"x\U0001F600 the ";
  ASSERT_TRUE(testing_support::waitUntil(
      [&] { return stringAttribute(text, kAXValueAttribute) == expected; }, seconds(10)))
      << ustr::toUtf8(stringAttribute(text, kAXValueAttribute));
  AXUIElementRef focused = focusedElement();
  ASSERT_TRUE(CFEqual(focused, text));
  auto range = rangeAttribute(focused);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->location, static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(range->length, 0);
  EXPECT_EQ(stringAttribute(applicationOf(focused), kAXTitleAttribute),
            applicationTitle(GetParam()));

  // Focus moved by the service itself, within the window.
  bool settable = false;
  ASSERT_EQ(AXUIElementIsAttributeSettable(line, u"AXFocused", &settable), kAXErrorSuccess);
  ASSERT_TRUE(settable);
  ASSERT_EQ(setValue(line, u"AXFocused", cf::boolean(true)), kAXErrorSuccess);
  EXPECT_TRUE(waitForFocus(line));
  ASSERT_EQ(setValue(text, u"AXFocused", cf::boolean(true)), kAXErrorSuccess);
  EXPECT_TRUE(waitForFocus(text));
}

TEST_P(AtspiEditorTest, ActionsOfTheField) {
  AXUIElementRef line = field();
  ASSERT_TRUE(line);
  CFArrayRef names;
  ASSERT_EQ(AXUIElementCopyActionNames(line, &names), kAXErrorSuccess);
  ASSERT_GT(names->count(), 0);
  std::u16string first = cf::as<CFString>(names->at(0))->value();
  CFStringRef description;
  ASSERT_EQ(AXUIElementCopyActionDescription(line, first, &description), kAXErrorSuccess);
  EXPECT_FALSE(description->value().empty());
  EXPECT_EQ(AXUIElementPerformAction(line, first), kAXErrorSuccess);

  CFStringRef untouched = cf::string(u"preset");
  EXPECT_EQ(AXUIElementCopyActionDescription(line, u"AXNoSuchAction", &untouched),
            kAXErrorActionUnsupported);
  EXPECT_EQ(untouched->value(), u"preset");
  EXPECT_EQ(AXUIElementPerformAction(line, u"AXNoSuchAction"), kAXErrorActionUnsupported);
}

TEST_P(AtspiEditorTest, AStoppedApplicationFailsFastAndIsAskedAgainOnceItAnswers) {
  Editor spare = launchSpare();
  AXUIElementRef text = waitForElementAt(spare.areaPoint(), kAXTextAreaRole, seconds(10));
  ASSERT_TRUE(text);
  ASSERT_EQ(setValue(text, kAXValueAttribute, cf::string(u"before")), kAXErrorSuccess);
  ASSERT_TRUE(focusWindow(spare));
  ASSERT_TRUE(waitForFocus(text));

  StoppedProcess stopped(spare.pid);
  auto start = std::chrono::steady_clock::now();
  AXError rc = kAXErrorSuccess;
  CFTypeRef value = cf::string(u"preset");
  rc = AXUIElementCopyAttributeValue(text, kAXValueAttribute, &value);
  EXPECT_EQ(rc, kAXErrorCannotComplete);
  EXPECT_TRUE(CFEqual(value, cf::string(u"preset")));
  EXPECT_LT(secondsSince(start), 3.0) << "the first request waited far beyond the timeout";

  // Later requests, the focused element included, do not wait for it again.
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(AXUIElementCopyAttributeValue(text, kAXSelectedTextRangeAttribute, &value),
              kAXErrorCannotComplete);
  }
  AXError focusRc = kAXErrorSuccess;
  focusedElement(&focusRc);
  EXPECT_NE(focusRc, kAXErrorSuccess);
  EXPECT_LT(secondsSince(start), 3.0) << "requests to a hung application kept waiting";

  // The other editors are not held up by it.
  AXUIElementRef other = area();
  ASSERT_TRUE(other);
  EXPECT_EQ(AXUIElementCopyAttributeValue(other, kAXValueAttribute, &value), kAXErrorSuccess);

  stopped.resume();
  EXPECT_TRUE(testing_support::waitUntil(
      [&] { return stringAttribute(text, kAXValueAttribute) == u"before"; }, seconds(15)))
      << "the application was not asked again after it answered";
  desktop()->stopProgram(spare.pid);
}

TEST_P(AtspiEditorTest, AnApplicationThatExitedGivesFailureCodes) {
  Editor spare = launchSpare();
  AXUIElementRef text = waitForElementAt(spare.areaPoint(), kAXTextAreaRole, seconds(10));
  ASSERT_TRUE(text);
  AXUIElementRef app = applicationOf(text);
  ASSERT_TRUE(app);
  // Read while it lives: the role, the parents and the title are kept.
  ASSERT_EQ(role(text), kAXTextAreaRole);
  ASSERT_EQ(stringAttribute(app, kAXTitleAttribute), applicationTitle(GetParam()));

  desktop()->stopProgram(spare.pid);

  CFTypeRef preset = cf::string(u"preset");
  for (const char16_t* name : {kAXRoleAttribute, kAXValueAttribute, kAXSelectedTextRangeAttribute,
                               kAXParentAttribute, kAXPositionAttribute}) {
    CFTypeRef value = preset;
    EXPECT_EQ(AXUIElementCopyAttributeValue(text, name, &value), kAXErrorInvalidUIElement)
        << ustr::toUtf8(name);
    EXPECT_EQ(value, preset) << ustr::toUtf8(cf::describe(value));
  }
  CFArrayRef names;
  EXPECT_EQ(AXUIElementCopyAttributeNames(text, &names), kAXErrorInvalidUIElement);
  EXPECT_FALSE(names);
  CFTypeRef title = preset;
  EXPECT_EQ(AXUIElementCopyAttributeValue(app, kAXTitleAttribute, &title),
            kAXErrorInvalidUIElement);
  pid_t pid = 12345;
  EXPECT_NE(AXUIElementGetPid(text, &pid), kAXErrorSuccess);
  EXPECT_EQ(pid, 12345);
  // Where its window was, nothing of it is found.
  AXUIElementRef hit = elementAt(spare.areaPoint());
  EXPECT_FALSE(CFEqual(hit, text));
}

TEST_P(AtspiEditorTest, AChangeOfParentIsSeen) {
  Editor spare = launchSpare();
  AXUIElementRef line = waitForElementAt(spare.fieldPoint(), u"AXTextField", seconds(10));
  ASSERT_TRUE(line);
  auto parentOf = [](const AXUIElementRef& e) {
    return cf::as<AXUIElement>(attribute(e, kAXParentAttribute));
  };
  AXUIElementRef before = parentOf(line);
  ASSERT_TRUE(before);
  ASSERT_TRUE(focusWindow(spare));
  ASSERT_EQ(setValue(line, u"AXFocused", cf::boolean(true)), kAXErrorSuccess);
  ASSERT_TRUE(waitForFocus(line));

  // Return makes the editor move the field into a frame of its own, inside the old parent.
  ASSERT_EQ(desktop()->run({"xdotool", "key", "Return"}), 0);
  AXUIElementRef after;
  testing_support::waitUntil(
      [&] {
        after = parentOf(line);
        return after && !CFEqual(after, before);
      },
      seconds(10));
  ASSERT_TRUE(after && !CFEqual(after, before)) << "the old parent was still given";
  EXPECT_TRUE(CFEqual(parentOf(after), before));
  desktop()->stopProgram(spare.pid);
}

// The focus goes to the window of a program without accessibility (xmessage): nothing comes from
// that program, and only the editor's own announcements can tell that its text lost the focus.
TEST_P(AtspiEditorTest, FocusLeavesForAWindowWithoutAccessibility) {
  AXUIElementRef text = area();
  ASSERT_TRUE(text);
  ASSERT_TRUE(focusWindow(editor()));
  ASSERT_EQ(setValue(text, u"AXFocused", cf::boolean(true)), kAXErrorSuccess);
  ASSERT_TRUE(waitForFocus(text));
  // xmessage sets no process id on its window: it is found by its title.
  pid_t other = desktop()->launch(
      {"xmessage", "-title", "no-accessibility", "-geometry", "200x80+520+900", "elsewhere"});
  std::string windows;
  ASSERT_TRUE(testing_support::waitUntil(
      [&] {
        return desktop()->run({"xdotool", "search", "--onlyvisible", "--name", "no-accessibility"},
                              &windows) == 0;
      },
      seconds(10)));
  ASSERT_EQ(
      desktop()->run({"xdotool", "windowfocus", "--sync", windows.substr(0, windows.find('\n'))}),
      0);
  EXPECT_TRUE(
      testing_support::waitUntil([&] { return !CFEqual(focusedElement(), text); }, seconds(10)))
      << "the text area was still given as focused";
  desktop()->stopProgram(other);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, AtspiEditorTest, ::testing::Values(Toolkit::gtk, Toolkit::qt),
                         [](const auto& p) { return std::string(toolkitName(p.param)); });

TEST(AtspiDesktop, FocusMovesBetweenApplications) {
  AXUIElementRef gtk =
      waitForElementAt(editorOf(Toolkit::gtk).areaPoint(), kAXTextAreaRole, seconds(10));
  AXUIElementRef qt =
      waitForElementAt(editorOf(Toolkit::qt).areaPoint(), kAXTextAreaRole, seconds(10));
  ASSERT_TRUE(gtk && qt);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(focusWindow(editorOf(Toolkit::gtk)));
    EXPECT_TRUE(waitForFocus(gtk)) << "round " << round;
    ASSERT_TRUE(focusWindow(editorOf(Toolkit::qt)));
    EXPECT_TRUE(waitForFocus(qt)) << "round " << round;
  }
  AXUIElementRef app =
      cf::as<AXUIElement>(attribute(AXUIElementCreateSystemWide(), u"AXFocusedApplication"));
  EXPECT_EQ(stringAttribute(app, kAXTitleAttribute), applicationTitle(Toolkit::qt));
  AXUIElementRef within = cf::as<AXUIElement>(attribute(app, kAXFocusedUIElementAttribute));
  EXPECT_TRUE(CFEqual(within, qt));
}

// Quillbell asks from inside its running event loop, which is also the loop that delivers the
// events: the answer must come from that delivery, without the backend running the loop itself.
TEST(AtspiDesktop, FocusIsFollowedFromInsideARunningMainLoop) {
  AXUIElementRef gtk =
      waitForElementAt(editorOf(Toolkit::gtk).areaPoint(), kAXTextAreaRole, seconds(10));
  AXUIElementRef qt =
      waitForElementAt(editorOf(Toolkit::qt).areaPoint(), kAXTextAreaRole, seconds(10));
  ASSERT_TRUE(gtk && qt);
  ASSERT_TRUE(focusWindow(editorOf(Toolkit::gtk)));
  ASSERT_TRUE(waitForFocus(gtk));

  struct Run {
    GMainLoop* loop;
    AXUIElementRef expected;
    std::chrono::steady_clock::time_point deadline;
    bool seen = false;
  } run{g_main_loop_new(nullptr, FALSE), qt, std::chrono::steady_clock::now() + seconds(10)};
  ASSERT_TRUE(focusWindow(editorOf(Toolkit::qt)));
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        r->seen = CFEqual(focusedElement(), r->expected);
        if (r->seen || std::chrono::steady_clock::now() > r->deadline) {
          g_main_loop_quit(r->loop);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &run);
  g_main_loop_run(run.loop);
  g_main_loop_unref(run.loop);
  EXPECT_TRUE(run.seen) << "the focus change was not seen from inside the loop";
}

TEST(AtspiDesktop, APIEnabledFollowsTheBusStatus) {
  auto setStatus = [](bool on) {
    return desktop()->run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                           "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                           "string:org.a11y.Status", "string:IsEnabled",
                           std::string("variant:boolean:") + (on ? "true" : "false")}) == 0;
  };
  EXPECT_TRUE(AXAPIEnabled());
  ASSERT_TRUE(setStatus(false));
  EXPECT_FALSE(AXAPIEnabled());
  ASSERT_TRUE(setStatus(true));
  EXPECT_TRUE(AXAPIEnabled());
}

}  // namespace
