// Quillbell's toolbox over the accessibility service: class-level queries of other applications'
// interface elements and the screen-geometry conversions they need. Keeps nothing between calls.
#pragma once

#include <sys/types.h>

#include <string>

#include "accessibility/ax.h"

class UIElementUtilities {
 public:
  UIElementUtilities() = delete;

  static pid_t processIdentifierOfUIElement(const AXUIElementRef& element);
  static CFArrayRef attributeNamesOfUIElement(const AXUIElementRef& element);
  static CFArrayRef actionNamesOfUIElement(const AXUIElementRef& element);
  static CFStringRef descriptionOfActionOfUIElement(const std::u16string& action,
                                                    const AXUIElementRef& element);
  static void performActionOfUIElement(const std::u16string& action,
                                       const AXUIElementRef& element);
  // The attribute's value, or absent when the element is absent, does not list the attribute,
  // or the read fails. The value is never asked for an attribute the element does not list.
  static CFTypeRef valueOfAttributeOfUIElement(const std::u16string& attribute,
                                               const AXUIElementRef& element);
  static bool canSetAttributeOfUIElement(const std::u16string& attribute,
                                         const AXUIElementRef& element);
  static AXUIElementRef parentOfUIElement(const AXUIElementRef& element);
  static CFStringRef roleOfUIElement(const AXUIElementRef& element);
  static CFStringRef titleOfUIElement(const AXUIElementRef& element);
  static bool isApplicationUIElement(const AXUIElementRef& element);

  // Bottom-left-origin screen point to top-left-origin, within the last screen that holds it;
  // (0, 0) when no screen does.
  static CGPoint carbonScreenPointFromCocoaScreenPoint(CGPoint point);
  // Mirrors a rectangle top to bottom about the primary screen (either direction).
  static CGRect flippedScreenBounds(CGRect bounds);
  // The element's frame in bottom-left-origin screen coordinates; the zero rectangle when its
  // position or size cannot be read.
  static CGRect frameOfUIElement(const AXUIElementRef& element);
  // The element under a bottom-left-origin screen point, or absent.
  static AXUIElementRef uiElementAtPoint(CGPoint point);
  // The title of the nearest application element at or above the element, or absent.
  static CFStringRef titleOfApplicationOfUIElement(const AXUIElementRef& element);
};
