// SPDX-License-Identifier: GPL-3.0-or-later
// The value-text scanner of the descriptions: any text read against a value of each kind gives
// a value of that kind (or nothing), and the terse text of what it gave reads back to the same
// text, so that what the inspector prints can be given back to it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "UIElementUtilities.h"
#include "accessibility/ax.h"
#include "foundation/ustring.h"
#include "fuzz_check.h"

namespace {

std::vector<CFTypeRef> currentValues() {
  CGPoint point{10, 20};
  CGSize size{300, 200};
  CGRect rect = CGRectMake(1, 2, 3, 4);
  CFRange range{3, 2};
  return {AXValueCreate(kAXValueCGPointType, &point),
          AXValueCreate(kAXValueCGSizeType, &size),
          AXValueCreate(kAXValueCGRectType, &rect),
          AXValueCreate(kAXValueCFRangeType, &range),
          cf::string(u"text"),
          cf::number(1.5),
          cf::boolean(true)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<CFTypeRef> values = currentValues();
  const std::u16string text =
      ustr::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const CFTypeRef& current : values) {
    CFTypeRef next = UIElementUtilities::valueFromStringValueForCurrentValue(text, current);
    if (!next) continue;
    AXValueType kind = AXValueGetType(current);
    FUZZ_CHECK(AXValueGetType(next) == kind);
    if (kind == kAXValueIllegalType) continue;
    CFStringRef terse = UIElementUtilities::stringDescriptionOfAXValueBeingVerbose(next, false);
    FUZZ_CHECK(terse);
    CFTypeRef reread =
        UIElementUtilities::valueFromStringValueForCurrentValue(terse->value(), next);
    FUZZ_CHECK(reread);
    CFStringRef terseAgain =
        UIElementUtilities::stringDescriptionOfAXValueBeingVerbose(reread, false);
    FUZZ_CHECK(terseAgain && terseAgain->value() == terse->value());
    FUZZ_CHECK(UIElementUtilities::stringDescriptionOfAXValueBeingVerbose(next, true));
  }
  return 0;
}
