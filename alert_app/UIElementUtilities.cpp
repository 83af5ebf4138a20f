// SPDX-License-Identifier: GPL-3.0-or-later
// Element queries and screen geometry.
#include "UIElementUtilities.h"

#include <vector>

#include "appkit/screen.h"

namespace {

bool namesContain(const CFArrayRef& names, const std::u16string& name) {
  for (const CFTypeRef& item : names->items()) {
    auto text = cf::as<CFString>(item);
    if (text && text->value() == name) return true;
  }
  return false;
}

bool isString(const CFStringRef& text, const char16_t* expected) {
  return text && text->value() == expected;
}

// The line that both coordinate systems mirror about: the primary screen's top edge, held in
// single precision. Points and rectangles share it so that a point converted one way and a frame
// converted the other land on the same pixels on every screen, whatever its height or origin.
double primaryTopEdge(const NSScreen& primary) {
  const CGRect frame = primary.frame();
  return static_cast<float>(frame.origin.y + frame.size.height);
}

}  // namespace

pid_t UIElementUtilities::processIdentifierOfUIElement(const AXUIElementRef& element) {
  pid_t pid = 0;
  if (AXUIElementGetPid(element, &pid) != kAXErrorSuccess) return 0;
  return pid;
}

CFArrayRef UIElementUtilities::attributeNamesOfUIElement(const AXUIElementRef& element) {
  CFArrayRef names;
  AXUIElementCopyAttributeNames(element, &names);
  return names;
}

CFArrayRef UIElementUtilities::actionNamesOfUIElement(const AXUIElementRef& element) {
  CFArrayRef names;
  AXUIElementCopyActionNames(element, &names);
  return names;
}

CFStringRef UIElementUtilities::descriptionOfActionOfUIElement(const std::u16string& action,
                                                               const AXUIElementRef& element) {
  CFStringRef description;
  AXUIElementCopyActionDescription(element, action, &description);
  return description;
}

void UIElementUtilities::performActionOfUIElement(const std::u16string& action,
                                                  const AXUIElementRef& element) {
  AXUIElementPerformAction(element, action);
}

CFTypeRef UIElementUtilities::valueOfAttributeOfUIElement(const std::u16string& attribute,
                                                          const AXUIElementRef& element) {
  CFArrayRef names = attributeNamesOfUIElement(element);
  if (!names || !namesContain(names, attribute)) return nullptr;
  CFTypeRef value;
  if (AXUIElementCopyAttributeValue(element, attribute, &value) != kAXErrorSuccess) return nullptr;
  return value;
}

bool UIElementUtilities::canSetAttributeOfUIElement(const std::u16string& attribute,
                                                    const AXUIElementRef& element) {
  bool settable = false;
  AXUIElementIsAttributeSettable(element, attribute, &settable);
  return settable;
}

AXUIElementRef UIElementUtilities::parentOfUIElement(const AXUIElementRef& element) {
  return cf::as<AXUIElement>(valueOfAttributeOfUIElement(NSAccessibilityParentAttribute, element));
}

CFStringRef UIElementUtilities::roleOfUIElement(const AXUIElementRef& element) {
  return cf::as<CFString>(valueOfAttributeOfUIElement(NSAccessibilityRoleAttribute, element));
}

CFStringRef UIElementUtilities::titleOfUIElement(const AXUIElementRef& element) {
  return cf::as<CFString>(valueOfAttributeOfUIElement(NSAccessibilityTitleAttribute, element));
}

bool UIElementUtilities::isApplicationUIElement(const AXUIElementRef& element) {
  return isString(roleOfUIElement(element), NSAccessibilityApplicationRole);
}

CGPoint UIElementUtilities::carbonScreenPointFromCocoaScreenPoint(CGPoint point) {
  const NSScreen* chosen = nullptr;
  std::vector<NSScreen> screens = NSScreen::screens();
  for (const NSScreen& screen : screens) {
    if (NSPointInRect(point, screen.frame())) chosen = &screen;
  }
  if (!chosen) return CGPoint{0, 0};
  // Mirrored about the primary screen, not within the chosen one: a screen of another height or
  // vertical origin would otherwise be hit-tested rows away from the point.
  return CGPoint{point.x, primaryTopEdge(screens.front()) - point.y - 1};
}

CGRect UIElementUtilities::flippedScreenBounds(CGRect bounds) {
  std::vector<NSScreen> screens = NSScreen::screens();
  // Without a screen there is nothing to mirror about: the rectangle is returned as it is.
  if (screens.empty()) return bounds;
  bounds.origin.y = primaryTopEdge(screens.front()) - (bounds.origin.y + bounds.size.height);
  return bounds;
}

CGRect UIElementUtilities::frameOfUIElement(const AXUIElementRef& element) {
  CFTypeRef position = valueOfAttributeOfUIElement(NSAccessibilityPositionAttribute, element);
  CFTypeRef size = valueOfAttributeOfUIElement(NSAccessibilitySizeAttribute, element);
  if (!position || !size) return NSZeroRect;
  CGRect frame = NSZeroRect;
  // A position or size of another kind gives no frame at all rather than half of one.
  if (!AXValueGetValue(position, kAXValueCGPointType, &frame.origin) ||
      !AXValueGetValue(size, kAXValueCGSizeType, &frame.size)) {
    return NSZeroRect;
  }
  return flippedScreenBounds(frame);
}

AXUIElementRef UIElementUtilities::uiElementAtPoint(CGPoint point) {
  CGPoint carbon = carbonScreenPointFromCocoaScreenPoint(point);
  AXUIElementRef found;
  AXError rc;
  {
    AXUIElementRef systemWide = AXUIElementCreateSystemWide();
    rc = AXUIElementCopyElementAtPosition(systemWide, static_cast<float>(carbon.x),
                                          static_cast<float>(carbon.y), &found);
  }
  if (rc != kAXErrorSuccess || !found) return nullptr;
  return found;
}

CFStringRef UIElementUtilities::titleOfApplicationOfUIElement(const AXUIElementRef& element) {
  // A parent chain that loops back ends the walk at the first element seen twice.
  std::vector<AXUIElementRef> visited;
  AXUIElementRef current = element;
  while (current) {
    for (const AXUIElementRef& seen : visited) {
      if (seen == current || CFEqual(seen, current)) return nullptr;
    }
    if (isString(cf::as<CFString>(valueOfAttributeOfUIElement(kAXRoleAttribute, current)),
                 kAXApplicationRole)) {
      return cf::as<CFString>(valueOfAttributeOfUIElement(kAXTitleAttribute, current));
    }
    visited.push_back(current);
    current = cf::as<AXUIElement>(valueOfAttributeOfUIElement(kAXParentAttribute, current));
  }
  return nullptr;
}
