// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and selecting text: the whole text, the selection (or the caret) in UTF-16 units, and
// setting the selection, each converted between the toolkit's counting and UTF-16 as it is read.
#include <algorithm>

#include "desktop/linux/atspi/atspi_desktop_p.h"
#include "desktop/linux/atspi/kept_text.h"
#include "desktop/linux/atspi/text_offsets.h"
#include "foundation/ustring.h"

namespace atspi_backend {

AXError AtspiDesktop::wholeText(AtspiAccessible* obj, std::u16string* out) {
  GCharPtr text;
  if (AXError rc = string(
          obj, [&](GError** error) { return atspi_text_get_text(ATSPI_TEXT(obj), 0, -1, error); },
          &text)) {
    return rc;
  }
  *out = ustr::fromUtf8(text.get());
  return kAXErrorSuccess;
}

AXError AtspiDesktop::characterCountOf(AtspiAccessible* obj, gint* count) {
  return request(obj, [&](GError** error) {
    *count = atspi_text_get_character_count(ATSPI_TEXT(obj), error);
    return *count >= 0;
  });
}

// The count of selections is asked first and the caret last: the caret is what input moves most,
// and asked last it is the newest answer. Asked first, a selection collapsed between the two
// requests (by a Left, or a click) gives the caret from before with "nothing selected" from after:
// the caret at the far end of a selection that has gone. And a range needs no caret request when
// something is selected.
AXError AtspiDesktop::selectionOf(AtspiAccessible* obj, gint* start, gint* end, gint* caret) {
  AtspiText* text = ATSPI_TEXT(obj);
  gint selections = 0;
  if (AXError rc = request(obj, [&](GError** error) {
        selections = atspi_text_get_n_selections(text, error);
        return selections >= 0;
      })) {
    return rc;
  }
  if (selections > 0) {
    GFreePtr<AtspiRange> range;
    if (AXError rc = request(obj, [&](GError** error) {
          range.reset(atspi_text_get_selection(text, 0, error));
          return range != nullptr;
        })) {
      return rc;
    }
    *start = std::min(range->start_offset, range->end_offset);
    *end = std::max(range->start_offset, range->end_offset);
    if (!caret) return kAXErrorSuccess;
  }
  gint at = 0;
  if (AXError rc = request(obj, [&](GError** error) {
        at = atspi_text_get_caret_offset(text, error);
        return true;
      })) {
    return rc;
  }
  if (selections == 0) *start = *end = at;
  if (caret) *caret = at;
  return kAXErrorSuccess;
}

// The selection, or the caret as an empty selection, in UTF-16 units. The text before its end is
// read to convert the toolkit's offsets; that prefix also tells how the toolkit counts.
AXError AtspiDesktop::selectedRange(AtspiAccessible* obj, CFRange* out) {
  AtspiText* text = ATSPI_TEXT(obj);
  for (int attempt = 0; attempt < 2; ++attempt) {
    gint start = 0;
    gint end = 0;
    if (AXError rc = selectionOf(obj, &start, &end, nullptr)) return rc;
    if (start == end && start < 0) return kAXErrorNoValue;
    std::u16string prefix;
    if (end > 0) {
      GCharPtr before;
      if (AXError rc = string(
              obj, [&](GError** error) { return atspi_text_get_text(text, 0, end, error); },
              &before)) {
        return rc;
      }
      prefix = ustr::fromUtf8(before.get());
    }
    // A mismatch means the text changed between the reads: read again once.
    if (auto range = atspi_text::rangeFromPrefix(prefix, start, end)) {
      *out = *range;
      return kAXErrorSuccess;
    }
  }
  return kAXErrorFailure;
}

AXError AtspiDesktop::textValue(AtspiAccessible* obj, const std::u16string& attribute,
                                CFTypeRef* value) {
  const bool isText = attribute == kAXValueAttribute || attribute == kNumberOfCharacters ||
                      attribute == kAXSelectedTextRangeAttribute || attribute == kSelectedText;
  if (isText && options_.followAnnouncements) {
    const atspi_text::KeptText* kept = nullptr;
    if (engine_.reading()) {
      if (AXError rc = engine_.keptText(textElement(obj), &kept)) return rc;
    }
    if (kept && kept->selectionKnown()) {
      const std::u16string& text = kept->text();
      CFRange range = kept->range();
      if (attribute == kAXValueAttribute) {
        *value = cf::string(text);
      } else if (attribute == kNumberOfCharacters) {
        *value = cf::integer(static_cast<std::int64_t>(text.size()));
      } else if (attribute == kAXSelectedTextRangeAttribute) {
        *value = std::make_shared<const AXValue>(range);
      } else {
        *value = cf::string(text.substr(static_cast<std::size_t>(range.location),
                                        static_cast<std::size_t>(range.length)));
      }
      return kAXErrorSuccess;
    }
  }
  if (attribute == kAXValueAttribute || attribute == kNumberOfCharacters) {
    std::u16string text;
    if (AXError rc = wholeText(obj, &text)) return rc;
    if (attribute == kAXValueAttribute) {
      *value = cf::string(std::move(text));
    } else {
      *value = cf::integer(static_cast<std::int64_t>(text.size()));
    }
    return kAXErrorSuccess;
  }
  if (attribute == kAXSelectedTextRangeAttribute || attribute == kSelectedText) {
    CFRange range;
    if (AXError rc = selectedRange(obj, &range)) return rc;
    if (attribute == kAXSelectedTextRangeAttribute) {
      *value = std::make_shared<const AXValue>(range);
      return kAXErrorSuccess;
    }
    std::u16string text;
    if (AXError rc = wholeText(obj, &text)) return rc;
    auto from = static_cast<std::size_t>(std::min<std::int64_t>(range.location, text.size()));
    *value = cf::string(text.substr(from, static_cast<std::size_t>(range.length)));
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError AtspiDesktop::setSelectedRange(AtspiAccessible* obj, const CFTypeRef& value) {
  CFRange range;
  if (!AXValueGetValue(value, kAXValueCFRangeType, &range) || range.location < 0 ||
      range.length < 0) {
    return kAXErrorIllegalArgument;
  }
  AtspiText* text = ATSPI_TEXT(obj);
  std::u16string current;
  if (AXError rc = wholeText(obj, &current)) return rc;
  gint count = 0;
  if (AXError rc = characterCountOf(obj, &count)) return rc;
  auto units = atspi_text::unitsOf(current, count);
  if (!units) return kAXErrorCannotComplete;  // the text is changing under us
  if (range.location + range.length > static_cast<std::int64_t>(current.size())) {
    return kAXErrorIllegalArgument;
  }
  auto start = static_cast<gint>(atspi_text::fromUtf16(current, *units, range.location));
  auto end =
      static_cast<gint>(atspi_text::fromUtf16(current, *units, range.location + range.length));
  gint selections = 0;
  if (AXError rc = request(obj, [&](GError** error) {
        selections = atspi_text_get_n_selections(text, error);
        return selections >= 0;
      })) {
    return rc;
  }
  if (start == end) {
    for (gint n = selections - 1; n >= 0; --n) {
      if (AXError rc = request(obj, [&](GError** error) {
            return atspi_text_remove_selection(text, n, error) != FALSE;
          })) {
        return rc;
      }
    }
    return request(obj, [&](GError** error) {
      return atspi_text_set_caret_offset(text, start, error) != FALSE;
    });
  }
  return request(obj, [&](GError** error) {
    return (selections > 0 ? atspi_text_set_selection(text, 0, start, end, error)
                           : atspi_text_add_selection(text, start, end, error)) != FALSE;
  });
}

}  // namespace atspi_backend
