// SPDX-License-Identifier: GPL-3.0-or-later
// The accessibility service's result-code rule and wrapped values, on the in-memory desktop.
#include <gtest/gtest.h>

#include "accessibility/ax.h"
#include "accessibility/memory/memory_desktop.h"

namespace {

using Op = MemoryDesktop::Op;

// No backend is installed here: the calls reach the desktop through the element it handed out.
// Each failing call gets an out value that already holds something recognisable, so a call that
// cleared or overwrote it would show.
TEST(AccessibilityService, AFailedCallLeavesItsOutValueAsTheCallerPresetIt) {
  auto desktop = MemoryDesktop::create();
  auto app = desktop->addApplication(u"Editor", 7);
  auto area = desktop->addElement(app, u"AXTextArea");
  auto element = desktop->element(area);
  const CFTypeRef preset = cf::string(u"preset");

  struct Case {
    const char* label;
    AXUIElementRef element;
    std::u16string attribute;
    AXError expected;
  };
  const Case cases[] = {
      {"a null element", nullptr, u"AXRole", kAXErrorIllegalArgument},
      {"an attribute the element lacks", element, u"AXNope", kAXErrorAttributeUnsupported},
      {"a listed attribute without a value", element, u"AXEmpty", kAXErrorNoValue},
  };
  // The table above holds only the attribute's name, so listing it with a null value is early
  // enough here, before the loop reads it.
  desktop->setAttribute(area, u"AXEmpty", nullptr);
  for (const Case& c : cases) {
    CFTypeRef value = preset;
    EXPECT_EQ(AXUIElementCopyAttributeValue(c.element, c.attribute, &value), c.expected) << c.label;
    EXPECT_EQ(value, preset) << c.label;
  }
  // 99 differs from the application's 7, so a failed call that wrote the pid and a successful one
  // that did not would both be noticed.
  pid_t pid = 99;
  EXPECT_NE(AXUIElementGetPid(nullptr, &pid), kAXErrorSuccess);
  EXPECT_EQ(pid, 99);
  EXPECT_EQ(AXUIElementGetPid(element, &pid), kAXErrorSuccess);
  EXPECT_EQ(pid, 7);

  // An injected failure, then an application that exits.
  desktop->failRequests(Op::copyAttributeValue, kAXErrorCannotComplete, area, u"AXRole", 1);
  // The failure is injected for one request: the first read of the role fails, and the same read
  // two lines down succeeds.
  CFTypeRef value = preset;
  EXPECT_EQ(AXUIElementCopyAttributeValue(element, u"AXRole", &value), kAXErrorCannotComplete);
  EXPECT_EQ(value, preset);
  EXPECT_EQ(AXUIElementCopyAttributeValue(element, u"AXRole", &value), kAXErrorSuccess);
  // Only the application is removed, yet the reference to the text area inside it must turn
  // invalid too.
  desktop->removeElement(app);
  value = preset;
  EXPECT_EQ(AXUIElementCopyAttributeValue(element, u"AXRole", &value), kAXErrorInvalidUIElement);
  EXPECT_EQ(value, preset);
  desktop->setAPIEnabled(false);
  // This starts out null, which serves as the preset for the names call.
  CFArrayRef names;
  EXPECT_NE(AXUIElementCopyAttributeNames(desktop->element(desktop->systemWideId()), &names),
            kAXErrorSuccess);
  EXPECT_EQ(names, nullptr);
}

TEST(AccessibilityService, TheSystemWideElementAnswersTheFocusedElement) {
  auto desktop = MemoryDesktop::create();
  AXSetBackend(desktop);
  // However the test ends, the later tests of this program start with no backend.
  struct Uninstall {
    ~Uninstall() { AXSetBackend(nullptr); }
  } uninstall;
  auto area = desktop->addElement(desktop->addApplication(u"Editor", 7), u"AXTextArea");
  AXUIElementRef systemWide = AXUIElementCreateSystemWide();
  CFTypeRef focused;
  // Nothing has the focus yet, so the read has to fail rather than succeed with a null value.
  EXPECT_NE(AXUIElementCopyAttributeValue(systemWide, kAXFocusedUIElementAttribute, &focused),
            kAXErrorSuccess);
  desktop->setFocusedElement(area);
  // A fatal check, because the lines below use the focused element; it returns from the test at
  // once, and the guard above then removes the backend.
  ASSERT_EQ(AXUIElementCopyAttributeValue(systemWide, kAXFocusedUIElementAttribute, &focused),
            kAXErrorSuccess);
  EXPECT_EQ(CFGetTypeID(focused), AXUIElementGetTypeID());
  const CFRange range{2, 3};
  EXPECT_EQ(CFGetTypeID(AXValueCreate(kAXValueCFRangeType, &range)), AXValueGetTypeID());
  // Callers tell an element from a wrapped value by these ids, so the two must differ, and custom
  // ids must not fall below the first custom one.
  EXPECT_NE(AXUIElementGetTypeID(), AXValueGetTypeID());
  EXPECT_GE(AXUIElementGetTypeID(), kCFFirstCustomTypeID);
  EXPECT_EQ(desktop->idOf(cf::as<AXUIElement>(focused)), area);
  EXPECT_TRUE(CFEqual(focused, desktop->element(area)));
  AXSetBackend(nullptr);
  // With the backend gone there is no system-wide element to ask, and the service reports itself
  // as off. The guard's later call merely repeats the removal.
  EXPECT_EQ(AXUIElementCreateSystemWide(), nullptr);
  EXPECT_FALSE(AXAPIEnabled());
}

TEST(WrappedValues, KindsOneToFourRoundTripAndOthersAreRefused) {
  CGPoint p{100, 200.5};
  CGSize s{1440, 900};
  CGRect r{{1, 2}, {3, 4}};
  // The negative length checks that a range is carried as it is, without being corrected or
  // refused.
  CFRange g{5, -1};
  EXPECT_EQ(AXValueGetType(AXValueCreate(kAXValueCGPointType, &p)), kAXValueCGPointType);
  EXPECT_EQ(AXValueGetType(AXValueCreate(kAXValueCGSizeType, &s)), kAXValueCGSizeType);
  EXPECT_EQ(AXValueGetType(AXValueCreate(kAXValueCGRectType, &r)), kAXValueCGRectType);
  CFTypeRef range = AXValueCreate(kAXValueCFRangeType, &g);
  CFRange out{0, 0};
  ASSERT_TRUE(AXValueGetValue(range, kAXValueCFRangeType, &out));
  EXPECT_EQ(out.location, 5);
  EXPECT_EQ(out.length, -1);
  CGPoint untouched{9, 9};
  // Asking for a point from a wrapped range must fail and leave the caller's point at 9.
  EXPECT_FALSE(AXValueGetValue(range, kAXValueCGPointType, &untouched));
  EXPECT_EQ(untouched.x, 9);
  // 5 is the first number past the four known kinds. A value of that kind cannot be created from
  // data; an opaque one, made below, tells its kind but never gives up contents.
  EXPECT_EQ(AXValueCreate(5, &p), nullptr);
  EXPECT_EQ(AXValueGetType(cf::string(u"text")), kAXValueIllegalType);
  EXPECT_EQ(AXValueGetType(nullptr), kAXValueIllegalType);
  EXPECT_EQ(AXValueGetType(AXValue::opaque(5)), 5u);
  EXPECT_FALSE(AXValueGetValue(AXValue::opaque(5), 5, &untouched));
}

TEST(MemoryDesktop, CountsEveryRequestIncludingFailedOnes) {
  auto desktop = MemoryDesktop::create();
  // The element has no application above it; it still answers requests.
  auto e = desktop->element(desktop->addElement(MemoryDesktop::kNone, u"AXGroup"));
  CFTypeRef value;
  CFArrayRef names;
  AXUIElementCopyAttributeValue(e, u"AXRole", &value);
  AXUIElementCopyAttributeValue(e, u"AXMissing", &value);
  AXUIElementCopyAttributeNames(e, &names);
  // Both value reads count, though the second asks for an attribute the element was never given.
  // The names request has its own count, and the count by attribute sees only the one for that
  // name.
  EXPECT_EQ(desktop->requestCount(Op::copyAttributeValue), 2);
  EXPECT_EQ(desktop->valueRequestCount(u"AXMissing"), 1);
  EXPECT_EQ(desktop->requestCount(Op::copyAttributeNames), 1);
  desktop->resetCounts();
  EXPECT_EQ(desktop->requestCount(Op::copyAttributeValue), 0);
}

}  // namespace
