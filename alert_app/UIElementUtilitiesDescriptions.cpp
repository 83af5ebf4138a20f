// SPDX-License-Identifier: GPL-3.0-or-later
// Element and value descriptions, and setting an attribute from its value text.
#include <locale.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "UIElementUtilities.h"
#include "foundation/ustring.h"

// Turns accessibility values into text and reads text back into values of the same kind. On the
// way out, wrapped points, sizes, rectangles and ranges get a fixed pattern, arrays only their
// size and elements their role and title; the reports on an element and its ancestors are built
// from these texts. On the way back, an attribute's current value decides how the text is read and
// supplies whatever the text leaves out. The terse patterns for writing and scanning must
// therefore match, and both run under the same numeric locale. The variable here is the fallback
// for an element without a description.
CFStringRef UIElementUtilitiesNoDescription = cf::string(u"No Description");

namespace {

// The value texts are a fixed format read back by sscanf, not a display of numbers in the user's
// language: a Qt program sets LC_NUMERIC from the environment, and a decimal comma would then
// appear in "%g" and be expected by "%g" on reading. Formatting and scanning run under "C".
class CNumericLocale {
 public:
  // uselocale switches only the calling thread and returns the locale it had, which the destructor
  // puts back. Other threads keep formatting numbers in the user's way.
  CNumericLocale() : previous_(uselocale(cLocale())) {}
  ~CNumericLocale() { uselocale(previous_); }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  // When the locale object cannot be made, uselocale(0) leaves the thread's locale as it is.
  static locale_t cLocale() {
    // Made once, on first use, and kept for the life of the program, so later guards only pay for
    // the switch.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
  }
  locale_t previous_;
};

// The attribute has the compiler check the arguments against the pattern, as it does for printf.
[[gnu::format(printf, 1, 2)]] CFStringRef formatText(const char* pattern, ...) {
  char buffer[256];
  std::va_list args;
  va_start(args, pattern);
  int length;
  {
    // The guard lives just long enough for the formatting; the thread's own locale is back before
    // the string is built.
    CNumericLocale c;
    length = std::vsnprintf(buffer, sizeof buffer, pattern, args);
  }
  va_end(args);
  // Tested before the clamp below, where a negative length converted to size_t would become huge
  // and select 255 bytes that were never written.
  if (length < 0) return cf::string(u"");
  // vsnprintf returns the length the full text would have had, not what it stored. A result of 300
  // is cut to the 255 characters that the buffer holds before its terminator.
  return cf::stringFromUtf8(
      std::string_view(buffer, std::min<std::size_t>(length, sizeof buffer - 1)));
}

// The role is read straight from the service, and if that fails the element's own description
// stands in. The title goes through the lookup that first checks the attribute is listed, so an
// untitled element gives just its role in angle brackets.
std::u16string describeElement(const AXUIElementRef& element) {
  CFTypeRef role;
  if (AXUIElementCopyAttributeValue(element, kAXRoleAttribute, &role) != kAXErrorSuccess) {
    return element->description();
  }
  CFTypeRef title = UIElementUtilities::valueOfAttributeOfUIElement(kAXTitleAttribute, element);
  if (title) return u"<" + cf::describe(role) + u": \u201C" + cf::describe(title) + u"\u201D>";
  return u"<" + cf::describe(role) + u">";
}

CFStringRef arrayText(CFIndex count) {
  return formatText("<array of size %lld>", static_cast<long long>(count));
}

// Works on plain char and ignores the locale. The standard isspace would need a cast first,
// because bytes of non-ASCII UTF-8 can be negative.
bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text's leading decimal number in single precision, after leading white space; 0 when the
// text does not begin with one. Only plain decimal and exponent forms count: "0x10", "inf" and
// "nan" are not numbers here, although strtof alone would read them.
float floatValueOfText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && isAsciiSpace(text[i])) ++i;
  // Marks the number after the white space but before the sign, so the sign is part of what gets
  // converted.
  std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t integerStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  bool integerDigits = i > integerStart;
  bool fractionDigits = false;
  if (i < text.size() && text[i] == '.') {
    std::size_t j = i + 1;
    while (j < text.size() && isDigit(text[j])) ++j;
    fractionDigits = j > i + 1;
    // The point is taken only with a digit on at least one side: "12." and ".5" are numbers, while
    // a lone "." leaves both flags false and gives 0 below.
    if (integerDigits || fractionDigits) i = j;
  }
  if (!integerDigits && !fractionDigits) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exponentStart = j;
    while (j < text.size() && isDigit(text[j])) ++j;
    // An exponent counts only if it has digits. "3e+" stays at the end of "3" and reads as 3.
    if (j > exponentStart) i = j;
  }
  // Cutting the scanned part out keeps strtof from reading further than the rules above allow.
  // From "0x10" it sees only "0"; from "  -2.5e1x" it sees "-2.5e1" and gives -25.
  std::string number = text.substr(start, i - start);
  CNumericLocale c;
  return std::strtof(number.c_str(), nullptr);
}

}  // namespace

// A kind without a pattern and a value that fails to unpack both leave the switch and share the
// placeholder at the end. %g keeps six significant digits, so 0.1234567 is written as 0.123457.
CFStringRef UIElementUtilities::stringDescriptionOfAXValueBeingVerbose(const CFTypeRef& value,
                                                                       bool verbose) {
  switch (AXValueGetType(value)) {
    case kAXValueCGPointType: {
      CGPoint p;
      if (!AXValueGetValue(value, kAXValueCGPointType, &p)) break;
      return verbose ? formatText("<AXPointValue x=%g y=%g>", p.x, p.y)
                     : formatText("x=%g y=%g", p.x, p.y);
    }
    case kAXValueCGSizeType: {
      CGSize s;
      if (!AXValueGetValue(value, kAXValueCGSizeType, &s)) break;
      return verbose ? formatText("<AXSizeValue w=%g h=%g>", s.width, s.height)
                     : formatText("w=%g h=%g", s.width, s.height);
    }
    case kAXValueCGRectType: {
      CGRect r;
      if (!AXValueGetValue(value, kAXValueCGRectType, &r)) break;
      return verbose ? formatText("<AXRectValue  x=%g y=%g w=%g h=%g>", r.origin.x, r.origin.y,
                                  r.size.width, r.size.height)
                     : formatText("x=%g y=%g w=%g h=%g", r.origin.x, r.origin.y, r.size.width,
                                  r.size.height);
    }
    case kAXValueCFRangeType: {
      CFRange r;
      if (!AXValueGetValue(value, kAXValueCFRangeType, &r)) break;
      return verbose ? formatText("<AXRangeValue pos=%" PRId64 " len=%" PRId64 ">", r.location,
                                  r.length)
                     : formatText("pos=%" PRId64 " len=%" PRId64, r.location, r.length);
    }
    default:
      break;
  }
  return cf::string(u"AXValue???");
}

CFStringRef UIElementUtilities::descriptionOfValueBeingVerbose(const CFTypeRef& value,
                                                               bool verbose) {
  if (!value) return nullptr;
  // The illegal type marks a value that is not a wrapped one, so only those go on to the type
  // tests below.
  if (AXValueGetType(value) != kAXValueIllegalType) {
    return stringDescriptionOfAXValueBeingVerbose(value, verbose);
  }
  if (CFGetTypeID(value) == CFArrayGetTypeID()) {
    if (auto array = cf::as<CFArray>(value)) return arrayText(array->count());
  }
  if (CFGetTypeID(value) == AXUIElementGetTypeID()) {
    if (auto element = cf::as<AXUIElement>(value)) return cf::string(describeElement(element));
  }
  // A string is handed back as it is; other leftovers use their own description.
  if (auto text = cf::as<CFString>(value)) return text;
  return cf::string(value->description());
}

CFStringRef UIElementUtilities::descriptionForUIElementAttributeBeingVerbose(
    const AXUIElementRef& element, const std::u16string& attribute, bool verbose) {
  if (attribute == NSAccessibilityChildrenAttribute || attribute == NSAccessibilityRowsAttribute) {
    CFIndex count = 0;
    // Asking for the count avoids fetching what may be a very long list. If the count fails, the
    // code falls through to the ordinary read, which still yields the array text if the value can
    // be had.
    if (AXUIElementGetAttributeValueCount(element, attribute, &count) == kAXErrorSuccess) {
      return arrayText(count);
    }
  }
  CFTypeRef value;
  if (AXUIElementCopyAttributeValue(element, attribute, &value) != kAXErrorSuccess || !value) {
    return nullptr;
  }
  return descriptionOfValueBeingVerbose(value, verbose);
}

CFArrayRef UIElementUtilities::lineageOfUIElement(const AXUIElementRef& element) {
  std::vector<AXUIElementRef> visited;
  std::vector<CFTypeRef> texts;
  AXUIElementRef current = element;
  while (current) {
    texts.push_back(descriptionOfValueBeingVerbose(current, false));
    // Recorded before the parent is tested, so an element that names itself as its parent also
    // ends the walk. For A with parent B, whose parent is C, whose parent is B again, the walk
    // stops after C and the result is C, B, A.
    visited.push_back(current);
    AXUIElementRef parent = parentOfUIElement(current);
    bool seenBefore = std::any_of(visited.begin(), visited.end(), [&](const AXUIElementRef& seen) {
      return seen == parent || CFEqual(seen, parent);
    });
    current = seenBefore ? nullptr : parent;
  }
  // The walk collects from the element upwards, so the texts are reversed to put the topmost
  // first.
  return cf::array(std::vector<CFTypeRef>(texts.rbegin(), texts.rend()));
}

CFStringRef UIElementUtilities::lineageDescriptionOfUIElement(const AXUIElementRef& element) {
  std::u16string text;
  std::u16string indent;
  CFArrayRef lineage = lineageOfUIElement(element);
  for (const CFTypeRef& entry : lineage->items()) {
    text += indent + cf::describe(entry) + u"\n";
    indent += u' ';
  }
  return cf::string(std::move(text));
}

// Either section, heading included, is left out when its list of names is absent or empty, and
// list entries that are not strings are skipped.
CFStringRef UIElementUtilities::stringDescriptionOfUIElement(const AXUIElementRef& element) {
  std::u16string text = lineageDescriptionOfUIElement(element)->value();

  CFArrayRef attributes = attributeNamesOfUIElement(element);
  if (attributes && attributes->count() > 0) {
    text += u"\nAttributes:\n";
    for (const CFTypeRef& item : attributes->items()) {
      auto name = cf::as<CFString>(item);
      if (!name) continue;
      // Starts as not writable because the result of the call below is not checked.
      bool settable = false;
      AXUIElementIsAttributeSettable(element, name->value(), &settable);
      CFStringRef value =
          descriptionForUIElementAttributeBeingVerbose(element, name->value(), false);
      text += u"   " + name->value() + (settable ? u" (W)" : u"") + u":  \u201C" +
              cf::describe(value) + u"\u201D\n";
    }
  }

  CFArrayRef actions = actionNamesOfUIElement(element);
  if (actions && actions->count() > 0) {
    text += u"\nActions:\n";
    for (const CFTypeRef& item : actions->items()) {
      auto name = cf::as<CFString>(item);
      if (!name) continue;
      text += u"   " + name->value() + u" - " +
              cf::describe(descriptionOfActionOfUIElement(name->value(), element)) + u"\n";
    }
  }
  return cf::string(std::move(text));
}

CFStringRef UIElementUtilities::descriptionOfAXDescriptionOfUIElement(
    const AXUIElementRef& element) {
  CFTypeRef value = valueOfAttributeOfUIElement(NSAccessibilityDescriptionAttribute, element);
  if (value) {
    auto text = cf::as<CFString>(value);
    // A value that is not a string is still shown, through its own description; the fallback is
    // for an absent value or an empty string.
    if (!text) return cf::string(value->description());
    if (!text->value().empty()) return text;
  }
  return UIElementUtilitiesNoDescription;
}

// The current value serves as both type and template. With a current point of x=10 y=20, the text
// "x=5" gives x=5 y=20. Scanning goes strictly in pattern order, so "y=7" alone fails at its first
// character and changes nothing.
CFTypeRef UIElementUtilities::valueFromStringValueForCurrentValue(const std::u16string& text,
                                                                  const CFTypeRef& current) {
  if (!current) return nullptr;
  const std::string utf8 = ustr::toUtf8(text);
  // Every field starts from the current value, so a text that leaves some out (or stops
  // matching part way) changes only the fields it does supply.
  switch (AXValueGetType(current)) {
    case kAXValueIllegalType:
      break;
    case kAXValueCGPointType: {
      CGPoint p;
      if (!AXValueGetValue(current, kAXValueCGPointType, &p)) return nullptr;
      // Held as float because %g in sscanf writes through a float pointer, unlike in printf, where
      // it takes a double.
      float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
      {
        CNumericLocale c;
        std::sscanf(utf8.c_str(), "x=%g y=%g", &x, &y);
      }
      CGPoint next{x, y};
      return AXValueCreate(kAXValueCGPointType, &next);
    }
    case kAXValueCGSizeType: {
      CGSize s;
      if (!AXValueGetValue(current, kAXValueCGSizeType, &s)) return nullptr;
      float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
      {
        CNumericLocale c;
        std::sscanf(utf8.c_str(), "w=%g h=%g", &w, &h);
      }
      CGSize next{w, h};
      return AXValueCreate(kAXValueCGSizeType, &next);
    }
    case kAXValueCGRectType: {
      CGRect r;
      if (!AXValueGetValue(current, kAXValueCGRectType, &r)) return nullptr;
      float x = static_cast<float>(r.origin.x), y = static_cast<float>(r.origin.y);
      float w = static_cast<float>(r.size.width), h = static_cast<float>(r.size.height);
      {
        CNumericLocale c;
        std::sscanf(utf8.c_str(), "x=%g y=%g w=%g h=%g", &x, &y, &w, &h);
      }
      CGRect next = CGRectMake(x, y, w, h);
      return AXValueCreate(kAXValueCGRectType, &next);
    }
    case kAXValueCFRangeType: {
      CFRange r;
      if (!AXValueGetValue(current, kAXValueCFRangeType, &r)) return nullptr;
      // Ranges are scanned as 64-bit integers, so large positions are not rounded as they would be
      // in single precision.
      std::int64_t location = r.location, length = r.length;
      {
        CNumericLocale c;
        std::sscanf(utf8.c_str(), "pos=%" SCNd64 " len=%" SCNd64, &location, &length);
      }
      CFRange next{location, length};
      return AXValueCreate(kAXValueCFRangeType, &next);
    }
    // A wrapped kind that has no text pattern cannot be set from text.
    default:
      return nullptr;
  }
  if (CFGetTypeID(current) == CFStringGetTypeID()) return cf::string(text);
  if (CFGetTypeID(current) == CFNumberGetTypeID() || CFGetTypeID(current) == CFBooleanGetTypeID()) {
    // Numbers and booleans both become a number, read in single precision and then widened: "0.1"
    // is set as about 0.100000001. Text that does not start with a number gives 0.
    return cf::number(static_cast<double>(floatValueOfText(utf8)));
  }
  return nullptr;
}

void UIElementUtilities::setStringValueForAttributeOfUIElement(
    const std::u16string& text, const std::optional<std::u16string>& attribute,
    const AXUIElementRef& element) {
  if (!attribute) return;
  CFTypeRef current;
  // The current value is read first because its kind decides how the text is understood; without
  // it there is nothing to convert to.
  if (AXUIElementCopyAttributeValue(element, *attribute, &current) != kAXErrorSuccess || !current) {
    return;
  }
  CFTypeRef next = valueFromStringValueForCurrentValue(text, current);
  if (next) AXUIElementSetAttributeValue(element, *attribute, next);
}
