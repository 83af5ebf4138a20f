// SPDX-License-Identifier: GPL-3.0-or-later
// Text offsets between the toolkits' counting and UTF-16 code units. GTK counts code points and
// Qt 6 counts UTF-16 code units; the accessibility service does not say which, so each read works
// it out from the text it has just been given.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/geometry.h"

namespace atspi_text {

enum class Units { codePoints, utf16 };

// Code points in the text; a lone surrogate counts as one.
std::int64_t codePointCount(std::u16string_view text);

// How a toolkit counted the text when it reports `count` characters for it. A text without
// characters outside the Basic Multilingual Plane has one length in both, and is UTF-16 here.
// Absent when the count matches neither length (the text changed between the two reads).
std::optional<Units> unitsOf(std::u16string_view text, std::int64_t count);

// The UTF-16 offset of a toolkit offset into the text, clamped to the text.
std::int64_t toUtf16(std::u16string_view text, Units units, std::int64_t offset);
// The toolkit offset of a UTF-16 offset; an offset inside a surrogate pair moves past the pair.
std::int64_t fromUtf16(std::u16string_view text, Units units, std::int64_t offset);

// The selection [start, end) in UTF-16 units, given the text before `end` exactly as the toolkit
// returned it for the offsets 0 to `end`. Whichever way the toolkit counts, that prefix holds
// `end` of its units; absent when it matches neither way.
std::optional<CFRange> rangeFromPrefix(std::u16string_view prefix, std::int64_t start,
                                       std::int64_t end);

}  // namespace atspi_text
