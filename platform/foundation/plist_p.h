// SPDX-License-Identifier: GPL-3.0-or-later
// What the property-list reader and writer share: owners for libplist's nodes and buffers, the
// Unicode checks that keep a value as it was, and dates as XML text. Only plist*.cpp include it.
#pragma once

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/cftypes.h"

namespace plist::detail {

struct NodeDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Keeps the first reason a read or write failed; always false, for `return fail(...)`.
bool fail(std::string* failure, std::string reason);

// Well-formed UTF-8 and UTF-16: no overlong forms, no lone surrogates, nothing above U+10FFFF.
bool isWellFormedUtf8(std::string_view text);
bool isWellFormedUtf16(std::u16string_view text);
// The text of a string or key, or absent when it holds a NUL or is ill-formed.
std::optional<std::u16string> textFromUtf8(std::string_view utf8);

// A date as XML text ("2001-01-01T00:00:00Z" with the shortest exact fraction), and back; absent
// outside the years 1 to 9999 or for text of another form.
std::optional<std::string> dateText(CFAbsoluteTime time);
std::optional<CFAbsoluteTime> parseDateText(std::string_view text);

// The readers of the two formats and the XML writer's body (the value without the document's
// head); each sets *failure when it refuses.
CFTypeRef readBinaryList(std::string_view bytes, std::string* failure);
CFTypeRef readXmlList(std::string_view bytes, std::string* failure);
std::optional<std::string> writeXmlBody(const CFTypeRef& value, std::string* failure);

}  // namespace plist::detail
