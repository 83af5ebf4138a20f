// SPDX-License-Identifier: GPL-3.0-or-later
// Quillbell's toolbox over the accessibility service: class-level queries of other applications'
// interface elements and the screen-geometry conversions they need. Keeps nothing between calls.
#pragma once

#include <sys/types.h>

#include <optional>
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
  static void performActionOfUIElement(const std::u16string& action, const AXUIElementRef& element);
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

  // Bottom-left-origin screen point to top-left-origin, mirrored about the primary screen's top
  // edge as flippedScreenBounds mirrors rectangles; (0, 0) when no screen holds the point (of
  // overlapping screens the last one listed is the one that holds it).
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

  // --- Describing elements and values, and setting attributes from text ----------------------
  // The value texts are one format: terse ("x=10 y=20", "pos=3 len=2") is what setting from
  // text reads back; verbose wraps it with the kind ("<AXPointValue x=10 y=20>").

  // The text of a wrapped point, size, rectangle or range; "AXValue???" for any other kind or
  // contents that cannot be read out. Never absent.
  static CFStringRef stringDescriptionOfAXValueBeingVerbose(const CFTypeRef& value, bool verbose);
  // The value text of any value: wrapped values as above, "<array of size N>" for arrays, an
  // element as its role and title, anything else as its own description. Absent for absent.
  static CFStringRef descriptionOfValueBeingVerbose(const CFTypeRef& value, bool verbose);
  // The value text of one attribute, read straight from the service (whether or not the element
  // lists it). Children and rows are counted rather than fetched. Absent when unreadable.
  static CFStringRef descriptionForUIElementAttributeBeingVerbose(const AXUIElementRef& element,
                                                                  const std::u16string& attribute,
                                                                  bool verbose);
  // Terse texts of the element and its ancestors, topmost first, the element itself last. A
  // parent chain that comes back to an element already on it ends there.
  static CFArrayRef lineageOfUIElement(const AXUIElementRef& element);
  // The lineage one entry a line, each indented one space more than the one above.
  static CFStringRef lineageDescriptionOfUIElement(const AXUIElementRef& element);
  // The lineage, then every attribute with its writability and value text, then every action
  // with its description.
  static CFStringRef stringDescriptionOfUIElement(const AXUIElementRef& element);
  // The element's description attribute, or the current UIElementUtilitiesNoDescription when it
  // has none or an empty one.
  static CFStringRef descriptionOfAXDescriptionOfUIElement(const AXUIElementRef& element);
  // Sets the attribute from text read by the kind of its current value: a terse value text for
  // wrapped values, the text itself for strings, a number for numbers and booleans. Nothing is
  // set for an absent name, an unreadable value, or a value of another kind. Fields a wrapped
  // value's text leaves out keep their current values.
  static void setStringValueForAttributeOfUIElement(const std::u16string& text,
                                                    const std::optional<std::u16string>& attribute,
                                                    const AXUIElementRef& element);
  // The value that setting the text on an attribute holding the current value would set, or
  // absent when text cannot set a value of that kind.
  static CFTypeRef valueFromStringValueForCurrentValue(const std::u16string& text,
                                                       const CFTypeRef& current);
};

// Returned for an element without a description. Starts as "No Description"; nothing in the
// program assigns it, but a program embedding the class may.
extern CFStringRef UIElementUtilitiesNoDescription;
