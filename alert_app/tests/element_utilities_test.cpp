// SPDX-License-Identifier: GPL-3.0-or-later
// UIElementUtilities: the names-before-value rule, the application title walk, and the screen
// geometry conversions.
#include "UIElementUtilities.h"
#include "detector_fixture.h"

namespace {

using Utilities = DesktopFixture;
using Op = MemoryDesktop::Op;

// The contract is two steps: fetch the element's attribute names, then request the value only if
// the name is among them. Both requests are counted, because a null result alone cannot tell an
// attribute that was never asked for from one whose read failed.
TEST_F(Utilities, AValueIsAskedOnlyForAnAttributeTheElementLists) {
  Id e = desktop->addElement(window, u"AXTextArea");
  desktop->setAttribute(e, kAXValueAttribute, cf::string(u"listed"));
  desktop->setAttribute(e, u"AXHidden", cf::string(u"answers"), MemoryDesktop::Listing::unlisted);
  // A null value puts the name in the list but makes the read fail, so this is the one row that
  // costs a value request and still gives null.
  desktop->setAttribute(e, u"AXBroken", nullptr);
  auto element = desktop->element(e);

  struct Case {
    const char* attribute;
    bool present;
    // Value requests expected for this row alone. The names request is expected exactly once in
    // every row, whether or not the attribute turns out to be listed.
    int valueRequests;
  };
  const Case cases[] = {
      {"AXValue", true, 1},
      {"AXHidden", false, 0},  // it could answer, but it is not asked
      {"AXMissing", false, 0},
      {"AXBroken", false, 1},  // listed, and the read fails
  };
  for (const Case& c : cases) {
    // Widening byte by byte is enough because the attribute names are plain ASCII. The narrow form
    // is kept for the failure messages.
    std::u16string attribute(c.attribute, c.attribute + std::strlen(c.attribute));
    // Counts accumulate across calls, so they are cleared for each row.
    desktop->resetCounts();
    CFTypeRef value = UIElementUtilities::valueOfAttributeOfUIElement(attribute, element);
    EXPECT_EQ(value != nullptr, c.present) << c.attribute;
    EXPECT_EQ(desktop->requestCount(Op::copyAttributeNames), 1) << c.attribute;
    EXPECT_EQ(desktop->requestCount(Op::copyAttributeValue), c.valueRequests) << c.attribute;
  }
  // The loop checks only that a value came back; this checks that it is the one stored.
  EXPECT_EQ(
      cf::as<CFString>(UIElementUtilities::valueOfAttributeOfUIElement(kAXValueAttribute, element))
          ->value(),
      u"listed");

  // The call just above made a value request, so the counts are cleared again. The three calls
  // that follow must add none between them, which the last expectation checks.
  desktop->resetCounts();
  EXPECT_EQ(UIElementUtilities::valueOfAttributeOfUIElement(kAXValueAttribute, nullptr), nullptr);
  // The element still holds a readable value, so a null result here shows that losing the names
  // list ends the query instead of falling back to a direct read.
  desktop->setNamesUnavailable(e, true);
  EXPECT_EQ(UIElementUtilities::valueOfAttributeOfUIElement(kAXValueAttribute, element), nullptr);
  // Created with neither a parent nor a role, so the role attribute is not there to be listed.
  Id bare = desktop->addElement(MemoryDesktop::kNone, std::nullopt);
  EXPECT_EQ(
      UIElementUtilities::valueOfAttributeOfUIElement(kAXRoleAttribute, desktop->element(bare)),
      nullptr);
  EXPECT_EQ(desktop->requestCount(Op::copyAttributeValue), 0);
}

// Each query has its own failure result: zero for the process identifier, false for the yes-or-no
// questions, null for objects and a zero width for the frame. Performing an action returns nothing
// to compare, so that call only has to come back.
TEST_F(Utilities, QueriesOnANullElementGiveTheirFailureResults) {
  EXPECT_EQ(UIElementUtilities::processIdentifierOfUIElement(nullptr), 0);
  EXPECT_FALSE(UIElementUtilities::canSetAttributeOfUIElement(kAXValueAttribute, nullptr));
  EXPECT_FALSE(UIElementUtilities::isApplicationUIElement(nullptr));
  EXPECT_EQ(UIElementUtilities::attributeNamesOfUIElement(nullptr), nullptr);
  EXPECT_EQ(UIElementUtilities::actionNamesOfUIElement(nullptr), nullptr);
  EXPECT_EQ(UIElementUtilities::descriptionOfActionOfUIElement(u"AXPress", nullptr), nullptr);
  EXPECT_EQ(UIElementUtilities::parentOfUIElement(nullptr), nullptr);
  EXPECT_EQ(UIElementUtilities::titleOfApplicationOfUIElement(nullptr), nullptr);
  EXPECT_EQ(UIElementUtilities::frameOfUIElement(nullptr).size.width, 0);
  UIElementUtilities::performActionOfUIElement(u"AXPress", nullptr);
}

TEST_F(Utilities, TheSmallQueriesPassOnWhatTheServiceSays) {
  Id button = desktop->addElement(window, u"AXButton");
  desktop->setAttribute(button, kAXTitleAttribute, cf::string(u"OK"));
  desktop->setSettable(button, kAXTitleAttribute, true);
  desktop->addAction(button, u"AXPress", u"press");
  auto element = desktop->element(button);
  EXPECT_EQ(UIElementUtilities::processIdentifierOfUIElement(element), 4242);
  EXPECT_TRUE(UIElementUtilities::canSetAttributeOfUIElement(kAXTitleAttribute, element));
  // Only the title was made settable above, so this shows the answer is given per attribute and
  // not per element.
  EXPECT_FALSE(UIElementUtilities::canSetAttributeOfUIElement(kAXRoleAttribute, element));
  EXPECT_EQ(UIElementUtilities::titleOfUIElement(element)->value(), u"OK");
  EXPECT_EQ(UIElementUtilities::roleOfUIElement(element)->value(), u"AXButton");
  EXPECT_EQ(desktop->idOf(UIElementUtilities::parentOfUIElement(element)), window);
  EXPECT_FALSE(UIElementUtilities::isApplicationUIElement(element));
  EXPECT_TRUE(UIElementUtilities::isApplicationUIElement(desktop->element(app)));
  EXPECT_EQ(UIElementUtilities::actionNamesOfUIElement(element)->count(), 1);
  EXPECT_EQ(UIElementUtilities::descriptionOfActionOfUIElement(u"AXPress", element)->value(),
            u"press");
  UIElementUtilities::performActionOfUIElement(u"AXPress", element);
  // An assertion, not an expectation, because the next line indexes the first entry and must not
  // run on an empty list.
  ASSERT_EQ(desktop->performedActions().size(), 1u);
  EXPECT_EQ(desktop->performedActions()[0].first, button);
  // An element without any role counts as not being an application.
  Id noRole = desktop->addElement(window, std::nullopt);
  EXPECT_FALSE(UIElementUtilities::isApplicationUIElement(desktop->element(noRole)));
}

// The walk starts at the element itself, follows parents upward and gives the title of the first
// application it meets. It gives null when the chain runs out or when that application has no
// title.
TEST_F(Utilities, TheTitleWalkStopsAtTheNearestApplication) {
  Id group = desktop->addElement(window, u"AXGroup");
  Id deep = desktop->addElement(group, u"AXTextArea");
  // An application element nested below another one is the nearest.
  Id inner = desktop->addApplication(u"Inner", 5);
  // Hangs the second application inside the first, making the chain innerChild, inner, group,
  // window, app. A walk that went on to the outermost application would answer "Editor" instead of
  // "Inner".
  desktop->setElementAttribute(inner, kAXParentAttribute, group);
  Id innerChild = desktop->addElement(inner, u"AXButton");
  // The inner call makes a window without a parent, so the chain is group, window, end, with no
  // application on it.
  Id orphan =
      desktop->addElement(desktop->addElement(MemoryDesktop::kNone, u"AXWindow"), u"AXGroup");
  Id untitled = desktop->addApplication(std::nullopt, 6);
  Id unreadableRole = desktop->addElement(window, u"AXGroup");
  Id belowUnreadable = desktop->addElement(unreadableRole, u"AXTextArea");
  // The failure is limited to the role of this one element. Its parent can still be read, so the
  // walk must treat the unreadable role as "not an application" and carry on up to "Editor".
  desktop->failRequests(Op::copyAttributeValue, kAXErrorCannotComplete, unreadableRole,
                        kAXRoleAttribute);

  struct Case {
    const char* label;
    Id element;
    // Empty when the walk is expected to return null.
    std::optional<std::u16string> title;
  };
  const Case cases[] = {
      {"the application itself", app, u"Editor"},
      {"three levels down", deep, u"Editor"},
      {"a nested application", innerChild, u"Inner"},
      {"no application above", orphan, std::nullopt},
      {"an application without a title", untitled, std::nullopt},
      {"past an element whose role cannot be read", belowUnreadable, u"Editor"},
  };
  for (const Case& c : cases) {
    CFStringRef title =
        UIElementUtilities::titleOfApplicationOfUIElement(desktop->element(c.element));
    EXPECT_EQ(title ? std::optional<std::u16string>(title->value()) : std::nullopt, c.title)
        << c.label;
  }
}

// Neither loop contains an application, so a walk that stopped only at an application or at a
// missing parent would never return.
TEST_F(Utilities, AParentChainThatLoopsEndsTheTitleWalk) {
  Id a = desktop->addElement(MemoryDesktop::kNone, u"AXGroup");
  Id b = desktop->addElement(a, u"AXGroup");
  Id c = desktop->addElement(b, u"AXGroup");
  // Closes the loop c, b, a, c. It has to be done afterwards because c can only be created once
  // its ancestors exist.
  desktop->setElementAttribute(a, kAXParentAttribute, c);
  Id self = desktop->addElement(MemoryDesktop::kNone, u"AXGroup");
  desktop->setElementAttribute(self, kAXParentAttribute, self);
  EXPECT_EQ(UIElementUtilities::titleOfApplicationOfUIElement(desktop->element(c)), nullptr);
  EXPECT_EQ(UIElementUtilities::titleOfApplicationOfUIElement(desktop->element(self)), nullptr);
}

// The converted y is the primary screen's top edge, minus 1, minus the given y: with a top edge of
// 900, 800 becomes 99. The first screen in the list is the primary. A point must lie on some
// screen, where left and bottom edges count as inside and right and top edges as outside;
// otherwise the result is {0, 0}.
TEST(ScreenGeometry, CocoaPointsMirrorAboutThePrimaryScreensTopEdge) {
  struct Case {
    const char* arrangement;
    std::vector<CGRect> screens;
    CGPoint cocoa;
    CGPoint carbon;
  };
  const CGRect main{{0, 0}, {1440, 900}};
  // Its top edge is at 1080 against the primary's 900, so its upper rows convert to negative y:
  // 900 - 1 - 1079 = -180.
  const CGRect tallerRight{{1440, 0}, {1920, 1080}};
  const Case cases[] = {
      {"one screen", {main}, {100, 800}, {100, 99}},
      {"one screen, bottom-left pixel", {main}, {0, 0}, {0, 899}},
      {"one screen, top edge is outside", {main}, {100, 900}, {0, 0}},
      {"one screen, right edge is outside", {main}, {1440, 10}, {0, 0}},
      {"one screen, left of it", {main}, {-1, 10}, {0, 0}},
      {"taller screen to the right", {main, tallerRight}, {2000, 500}, {2000, 399}},
      {"taller screen to the right, its left edge", {main, tallerRight}, {1440, 10}, {1440, 889}},
      {"taller screen to the right, its top row", {main, tallerRight}, {2000, 1079}, {2000, -180}},
      {"shorter screen to the right", {main, {{1440, 132}, {1024, 768}}}, {1500, 899}, {1500, 0}},
      {"stacked, second above", {main, {{0, 900}, {1440, 900}}}, {100, 1000}, {100, -101}},
      {"stacked, second below", {main, {{0, -1080}, {1920, 1080}}}, {100, -1}, {100, 900}},
      {"stacked, second below, its bottom row",
       {main, {{0, -1080}, {1920, 1080}}},
       {1919, -1080},
       {1919, 1979}},
      {"primary not at the origin", {{{0, -180}, {1440, 900}}}, {100, -180}, {100, 899}},
      {"primary not at the origin, beside a taller screen",
       {{{1920, -180}, {1440, 900}}, {{0, -360}, {1920, 1080}}},
       {10, -360},
       {10, 1079}},
      {"overlapping screens: the point is on both",
       {main, {{0, 0}, {1920, 1080}}},
       {100, 100},
       {100, 799}},
      {"overlapping screens: the point is on the second only",
       {main, {{0, 0}, {1920, 1080}}},
       {1500, 1000},
       {1500, -101}},
      {"no screens", {}, {100, 100}, {0, 0}},
  };
  for (const Case& c : cases) {
    // The lambda refers to this test's local table, so it must not stay installed once the test
    // returns. The checks in the loop are expectations, which let the test continue to the reset
    // below after a failure.
    NSScreen::setProvider([&] { return c.screens; });
    CGPoint p = UIElementUtilities::carbonScreenPointFromCocoaScreenPoint(c.cocoa);
    EXPECT_EQ(p.x, c.carbon.x) << c.arrangement;
    EXPECT_EQ(p.y, c.carbon.y) << c.arrangement;
  }
  NSScreen::setProvider(nullptr);
}

// Screens laid out as pixels, y downward from the primary screen's top; the bottom-left-origin
// list mirrors them about some line. Whatever the line, the sizes and the places of the screens,
// every pixel of every screen converts back to itself, and lands where its element's frame does.
TEST(ScreenGeometry, EveryPixelOfEveryScreenConvertsBackToItself) {
  struct Arrangement {
    const char* name;
    double mirrorLine;  // where the primary's top edge lies in bottom-left-origin coordinates
    std::vector<CGRect> pixels;  // primary first, at y = 0
  };
  const Arrangement arrangements[] = {
      {"side by side, the second taller", 900, {{{0, 0}, {1440, 900}}, {{1440, 0}, {1920, 1080}}}},
      {"side by side, the second shorter", 1080, {{{0, 0}, {1920, 1080}}, {{1920, 0}, {800, 600}}}},
      {"the primary on the right, not at the origin",
       720,
       {{{1920, 0}, {1440, 900}}, {{0, -180}, {1920, 1080}}}},
      {"stacked, the second below", 900, {{{0, 0}, {1440, 900}}, {{0, 900}, {1920, 1080}}}},
      {"stacked, the second above", 1080, {{{0, 0}, {1920, 1080}}, {{200, -900}, {1440, 900}}}},
  };
  for (const Arrangement& a : arrangements) {
    std::vector<CGRect> frames;
    for (const CGRect& p : a.pixels) {
      // A bottom-left-origin frame is placed by its lower edge, hence the height in the sum. With
      // the line at 900, a 1080-high screen at pixel y 0 gets origin 900 - 1080 = -180.
      frames.push_back({{p.origin.x, a.mirrorLine - (p.origin.y + p.size.height)}, p.size});
    }
    // The lambda refers to a vector that lives for one pass of the outer loop, so each pass
    // installs a new one before converting anything.
    NSScreen::setProvider([&] { return frames; });
    for (const CGRect& p : a.pixels) {
      // The last column and row lie one short of the far edge: a screen 1440 wide starting at 0
      // ends at pixel 1439.
      const double left = p.origin.x, right = p.origin.x + p.size.width - 1;
      const double top = p.origin.y, bottom = p.origin.y + p.size.height - 1;
      // The corners are the pixels where an off-by-one would fall outside the screen and come back
      // as {0, 0}.
      for (CGPoint pixel : {CGPoint{left, top}, CGPoint{right, bottom}, CGPoint{left, bottom},
                            CGPoint{right, top}}) {
        // The lower edge of the pixel's row, measured from the bottom. With the line at 900, pixel
        // row 0 spans 899 to 900, so its point is 899.
        const CGPoint cocoa{pixel.x, a.mirrorLine - 1 - pixel.y};
        CGPoint back = UIElementUtilities::carbonScreenPointFromCocoaScreenPoint(cocoa);
        EXPECT_EQ(back.x, pixel.x) << a.name;
        EXPECT_EQ(back.y, pixel.y) << a.name << " at x " << pixel.x;
        // A one-pixel element there has its bottom-left-origin frame at the point.
        CGRect frame = UIElementUtilities::flippedScreenBounds({pixel, {1, 1}});
        // Flipping a rectangle subtracts its bottom edge: 900 - (0 + 1) = 899 for the top row. The
        // pixel's height of 1 here matches the 1 subtracted for points, which keeps the two
        // conversions in step.
        EXPECT_EQ(frame.origin.y, cocoa.y) << a.name;
      }
    }
  }
  NSScreen::setProvider(nullptr);
}

// Only the vertical origin changes: 900 - (20 + 50) = 830. Flipping again gives 900 - (830 + 50) =
// 20, so the same function converts in both directions.
TEST_F(Utilities, RectanglesMirrorAboutThePrimaryScreen) {
  CGRect r = UIElementUtilities::flippedScreenBounds({{10, 20}, {100, 50}});
  EXPECT_EQ(r.origin.x, 10);
  EXPECT_EQ(r.origin.y, 830);
  EXPECT_EQ(r.size.width, 100);
  EXPECT_EQ(r.size.height, 50);
  CGRect back = UIElementUtilities::flippedScreenBounds(r);
  EXPECT_EQ(back.origin.y, 20);
  // The top edge passes through single precision.
  NSScreen::setProvider([] { return std::vector<CGRect>{{{0, 0.1}, {1440, 900}}}; });
  // A rectangle of zero height at y 0 flips to the top edge itself, which exposes the rounding.
  // The nearest single-precision value to 900.1 is about 900.09998, so comparing with the plain
  // double would fail.
  EXPECT_EQ(UIElementUtilities::flippedScreenBounds({{0, 0}, {0, 0}}).origin.y,
            double(float(900.1)));
  // A secondary screen plays no part.
  NSScreen::setProvider([] {
    return std::vector<CGRect>{{{0, 0}, {1440, 900}}, {{1440, 0}, {1920, 1080}}};
  });
  // Measuring from the taller screen's top edge of 1080 would give 1010 instead.
  EXPECT_EQ(UIElementUtilities::flippedScreenBounds({{10, 20}, {100, 50}}).origin.y, 830);
}

TEST_F(Utilities, AnElementsFrameIsItsFlippedPositionAndSize) {
  Id e = desktop->addElement(window, u"AXGroup");
  place(e, {{10, 20}, {100, 50}});
  CGRect frame = UIElementUtilities::frameOfUIElement(desktop->element(e));
  EXPECT_EQ(frame.origin.x, 10);
  EXPECT_EQ(frame.origin.y, 830);
  EXPECT_EQ(frame.size.width, 100);
  EXPECT_EQ(frame.size.height, 50);

  // With the position still readable, the whole frame must be zero. Flipping the position with a
  // height of zero would have given y 880.
  desktop->removeAttribute(e, kAXSizeAttribute);
  frame = UIElementUtilities::frameOfUIElement(desktop->element(e));
  EXPECT_EQ(frame.origin.y, 0);
  EXPECT_EQ(frame.size.width, 0);
  // A size that is not a wrapped size gives no frame rather than half of one.
  desktop->setAttribute(e, kAXSizeAttribute, cf::string(u"100x50"));
  frame = UIElementUtilities::frameOfUIElement(desktop->element(e));
  EXPECT_EQ(frame.origin.x, 0);
  EXPECT_EQ(frame.size.height, 0);
}

TEST_F(Utilities, TheElementUnderAPointIsLookedUpAtTheConvertedPoint) {
  Id target = desktop->addElement(window, u"AXTextArea");
  place(target, {{100, 200}, {50, 50}});
  // Converts to {100, 200}, the target's top-left corner in top-left-origin coordinates.
  AXUIElementRef found = UIElementUtilities::uiElementAtPoint({100, 900 - 1 - 200});
  EXPECT_EQ(desktop->idOf(found), target);
  // The position is optional, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(desktop->lastPositionAsked());
  EXPECT_EQ(desktop->lastPositionAsked()->x, 100);
  EXPECT_EQ(desktop->lastPositionAsked()->y, 200);

  // The lookup is still made for a point off every screen; the recorded position moves from {100,
  // 200} to {0, 0}.
  EXPECT_EQ(UIElementUtilities::uiElementAtPoint({5000, 5000}), nullptr);
  EXPECT_EQ(desktop->lastPositionAsked()->x, 0) << "a point on no screen asks at the top left";
  EXPECT_EQ(desktop->lastPositionAsked()->y, 0);

  desktop->failRequests(Op::copyElementAtPosition, kAXErrorCannotComplete);
  // This point converts to {120, 219}, which is inside the target, so the null comes from the
  // failed request and not from a miss.
  EXPECT_EQ(UIElementUtilities::uiElementAtPoint({120, 680}), nullptr);
}

}  // namespace
