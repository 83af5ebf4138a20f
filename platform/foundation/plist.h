// SPDX-License-Identifier: GPL-3.0-or-later
// Property lists (XML or binary) read into and written from the value model.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/cftypes.h"

namespace plist {

// The deepest nesting of arrays and dictionaries that a list may have, and the most values it may
// hold once references shared inside a binary list are counted at every use (which also bounds
// the objects a binary list may declare, and so the memory its reading takes).
inline constexpr int kMaxDepth = 512;
inline constexpr std::size_t kMaxValues = std::size_t{1} << 20;
// Larger inputs are refused before anything is parsed.
inline constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

// Parses XML or binary property-list bytes. Absent when the bytes are not a property list or
// hold something that would not come back unchanged when written again (a string or key with a
// NUL or with ill-formed Unicode, a key twice in one dictionary, a null or a set, nesting deeper
// than kMaxDepth); *failure (when given) then names the reason.
CFTypeRef parse(std::string_view bytes, std::string* failure = nullptr);

// Serialises a value as an XML property list. Absent when the value holds a kind that property
// lists cannot carry (an element, a wrapped value, a URL) or a value that would not read back
// unchanged (a string with a NUL or an unpaired surrogate, a non-finite date, nesting deeper than
// kMaxDepth); *failure (when given) then names the reason.
std::optional<std::string> toXml(const CFTypeRef& value, std::string* failure = nullptr);

}  // namespace plist
