// Property lists (XML or binary) read into and written from the value model, through libplist.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/cftypes.h"

namespace plist {

// Parses XML or binary property-list bytes. Absent when the bytes are not a property list or
// hold something the value model cannot carry (a string with a NUL, for instance).
CFTypeRef parse(std::string_view bytes);

// Serialises a value as an XML property list. Absent when the value holds a kind that property
// lists cannot carry (an element, a wrapped value, a URL).
std::optional<std::string> toXml(const CFTypeRef& value);

}  // namespace plist
