// SPDX-License-Identifier: GPL-3.0-or-later
// The prefix comparison, on exact 64-bit unsigned arithmetic. For texts below 2^31 code units
// this gives the same points as the 32-bit signed differences the detector is defined by; above
// that it keeps working instead of wrapping.
#include "TextChangeCheck.h"

#include <cstring>

namespace {

// Equality of two runs of code units. memcmp is valid for equality (not for order) and runs at
// memory speed, where the character-traits loop of char16_t does not.
bool sameUnits(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// Inlined into the comparison, which runs at every checking key.
inline std::optional<ComparedPrefixes> lineUp(std::uint64_t currentLength,
                                              std::uint64_t recordedLength, RecordedRange range) {
  const std::uint64_t t = currentLength;
  const std::uint64_t pLen = recordedLength;
  const std::uint64_t l = range.location;
  const std::uint64_t s = range.length;
  if (l > t) {
    // The text got shorter than the recorded caret: compare all of it with the recorded text
    // less what was lost.
    const std::uint64_t lost = l - t;
    if (lost > pLen) return std::nullopt;
    return ComparedPrefixes{t, pLen - lost};
  }
  if (t >= pLen) {
    if (l > pLen) return std::nullopt;
    return ComparedPrefixes{l, l};
  }
  // The text shrank: the recorded selection was replaced or deleted.
  const std::uint64_t shrink = pLen - t;
  if (s > UINT64_MAX - l || l + s < shrink) return std::nullopt;
  const std::uint64_t point = l + s - shrink;
  if (point > t || point > pLen) return std::nullopt;
  return ComparedPrefixes{point, point};
}

}  // namespace

std::optional<ComparedPrefixes> comparedPrefixes(std::uint64_t currentLength,
                                                 std::uint64_t recordedLength,
                                                 RecordedRange range) {
  return lineUp(currentLength, recordedLength, range);
}

bool textBeforeCaretChanged(const std::u16string_view* current, std::u16string_view recorded,
                            RecordedRange range) {
  if (!current) return true;
  std::optional<ComparedPrefixes> prefixes = lineUp(current->size(), recorded.size(), range);
  if (!prefixes) return false;
  return !sameUnits(current->substr(0, prefixes->current), recorded.substr(0, prefixes->recorded));
}

bool typedOverSelection(std::u16string_view current, RecordedRange currentRange,
                        std::u16string_view recorded, RecordedRange recordedRange,
                        std::u16string_view typed) {
  const std::uint64_t l = recordedRange.location;
  const std::uint64_t s = recordedRange.length;
  if (s == 0 || typed.empty() || l > recorded.size() || s > recorded.size() - l) return false;
  const std::uint64_t after = l + typed.size();
  if (current.size() != recorded.size() - s + typed.size() || currentRange.length != 0 ||
      currentRange.location != after) {
    return false;
  }
  return sameUnits(current.substr(0, l), recorded.substr(0, l)) &&
         sameUnits(current.substr(l, typed.size()), typed) &&
         sameUnits(current.substr(after), recorded.substr(l + s));
}

bool changedBehindUser(const std::u16string_view* current, RecordedRange currentRange,
                       std::u16string_view recorded, RecordedRange recordedRange,
                       std::u16string_view typed) {
  // Typing over a selection shrinks or grows the text inside the selection, which the prefix
  // comparison takes for a change before the caret; only then is it looked at.
  return textBeforeCaretChanged(current, recorded, recordedRange) &&
         !(current && typedOverSelection(*current, currentRange, recorded, recordedRange, typed));
}

std::u16string_view textTypedBy(std::u16string_view characters) {
  return characters == u"\r" ? std::u16string_view(u"\n") : characters;
}
