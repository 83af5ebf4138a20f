// SPDX-License-Identifier: GPL-3.0-or-later
// Counting a text in code points or UTF-16 code units.
#include "desktop/linux/atspi/text_offsets.h"

#include <algorithm>

namespace atspi_text {
namespace {

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Units taken by the code point that starts at index i.
std::size_t unitsAt(std::u16string_view text, std::size_t i) {
  return isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1]) ? 2 : 1;
}

// The UTF-16 offset just past the first `points` code points (the whole text when it has fewer).
std::size_t utf16OfCodePoint(std::u16string_view text, std::int64_t points) {
  std::size_t i = 0;
  for (std::int64_t n = 0; n < points && i < text.size(); ++n) i += unitsAt(text, i);
  return i;
}

}  // namespace

std::int64_t codePointCount(std::u16string_view text) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += unitsAt(text, i)) ++n;
  return n;
}

std::optional<Units> unitsOf(std::u16string_view text, std::int64_t count) {
  if (count == static_cast<std::int64_t>(text.size())) return Units::utf16;
  if (count == codePointCount(text)) return Units::codePoints;
  return std::nullopt;
}

std::int64_t toUtf16(std::u16string_view text, Units units, std::int64_t offset) {
  if (offset <= 0) return 0;
  if (units == Units::utf16) return std::min<std::int64_t>(offset, text.size());
  return static_cast<std::int64_t>(utf16OfCodePoint(text, offset));
}

std::int64_t fromUtf16(std::u16string_view text, Units units, std::int64_t offset) {
  if (offset <= 0) return 0;
  std::size_t target = std::min<std::size_t>(static_cast<std::size_t>(offset), text.size());
  std::size_t i = 0;
  std::int64_t points = 0;
  while (i < target) {
    i += unitsAt(text, i);
    ++points;
  }
  return units == Units::utf16 ? static_cast<std::int64_t>(i) : points;
}

std::optional<CFRange> rangeFromPrefix(std::u16string_view prefix, std::int64_t start,
                                       std::int64_t end) {
  if (start < 0 || end < start) return std::nullopt;
  std::optional<Units> units = unitsOf(prefix, end);
  if (!units) return std::nullopt;
  std::int64_t from = toUtf16(prefix, *units, start);
  std::int64_t to = static_cast<std::int64_t>(prefix.size());
  return CFRange{from, to - from};
}

}  // namespace atspi_text
