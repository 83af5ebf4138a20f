// SPDX-License-Identifier: GPL-3.0-or-later
// The kept text of the focused element, changed as its application's announcements say.
#include "desktop/linux/atspi/kept_text.h"

#include <algorithm>

namespace atspi_text {

namespace {

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::int64_t pairsIn(std::u16string_view text) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (isHigh(text[i]) && isLow(text[i + 1])) {
      ++n;
      ++i;
    }
  }
  return n;
}

}  // namespace

bool KeptText::reset(std::u16string text, std::int64_t count, std::int64_t caret,
                     std::int64_t start, std::int64_t end) {
  valid_ = false;
  std::optional<Units> units = unitsOf(text, count);
  if (!units) return false;
  astral_ = pairsIn(text);
  // A text without pairs tells nothing about the counting: what was learnt before stays.
  if (astral_ > 0) units_ = units;
  text_ = std::move(text);
  valid_ = true;
  if (caret < 0 || caret > this->count()) return fail();
  caret_ = caret;
  selectionKnown_ = false;
  return setSelection(start, end);
}

bool KeptText::resetAsRead(std::u16string text, std::int64_t caret, std::int64_t start,
                           std::int64_t end) {
  valid_ = false;
  if (pairsIn(text) > 0) return false;
  auto count = static_cast<std::int64_t>(text.size());
  auto clamp = [&](std::int64_t o) { return std::clamp<std::int64_t>(o, 0, count); };
  return reset(std::move(text), count, clamp(caret), clamp(start), clamp(end));
}

std::int64_t KeptText::count() const noexcept {
  auto size = static_cast<std::int64_t>(text_.size());
  return units_ == Units::codePoints ? size - astral_ : size;
}

std::optional<std::int64_t> KeptText::toUtf16(std::int64_t offset) const {
  if (offset < 0 || offset > count()) return std::nullopt;
  if (astral_ == 0 || units_ == Units::utf16) return offset;
  if (!units_) return std::nullopt;
  return atspi_text::toUtf16(text_, *units_, offset);
}

bool KeptText::insert(std::int64_t offset, std::int64_t length, std::u16string_view inserted) {
  if (!valid_) return false;
  std::int64_t pairs = pairsIn(inserted);
  auto size = static_cast<std::int64_t>(inserted.size());
  if (pairs > 0) {
    // The length announced with a text that holds pairs tells how the toolkit counts.
    std::optional<Units> told = length == size           ? std::optional(Units::utf16)
                                : length == size - pairs ? std::optional(Units::codePoints)
                                                         : std::nullopt;
    if (!told || (units_ && *units_ != *told)) return fail();
    units_ = told;
  } else if (length != size) {
    return fail();  // the length does not fit the text announced with it
  }
  std::optional<std::int64_t> at = toUtf16(offset);
  if (!at) return fail();
  text_.insert(static_cast<std::size_t>(*at), inserted);
  astral_ += pairs;
  // Offsets at or after the insertion move with the text behind them.
  auto shift = [&](std::int64_t& o) {
    if (o >= offset) o += length;
  };
  shift(caret_);
  shift(start_);
  shift(end_);
  return true;
}

bool KeptText::remove(std::int64_t offset, std::int64_t length, std::u16string_view removed) {
  if (!valid_) return false;
  if (length < 0 || offset < 0 || offset + length > count()) return fail();
  std::optional<std::int64_t> from = toUtf16(offset);
  std::optional<std::int64_t> to = toUtf16(offset + length);
  if (!from || !to) return fail();
  std::u16string_view kept = std::u16string_view(text_).substr(
      static_cast<std::size_t>(*from), static_cast<std::size_t>(*to - *from));
  // Qt announces the text that a replacement removed as as many spaces: it says where, not what.
  const bool unsaid = removed.find_first_not_of(u' ') == std::u16string_view::npos &&
                      static_cast<std::int64_t>(removed.size()) == *to - *from;
  if (!removed.empty() && removed != kept && !unsaid) return fail();
  astral_ -= pairsIn(kept);
  text_.erase(static_cast<std::size_t>(*from), static_cast<std::size_t>(*to - *from));
  const bool wholeSelection =
      selectionKnown_ && start_ < end_ && start_ >= offset && end_ <= offset + length;
  auto shift = [&](std::int64_t& o) {
    if (o >= offset + length) {
      o -= length;
    } else if (o > offset) {
      o = offset;
    }
  };
  shift(caret_);
  shift(start_);
  shift(end_);
  if (wholeSelection) collapsed_ = true;
  return true;
}

void KeptText::selectionChanged() {
  if (collapsed_ && selectionKnown_ && start_ == end_) {
    collapsed_ = false;
    return;
  }
  collapsed_ = false;
  selectionKnown_ = false;
}

bool KeptText::caretMoved(std::int64_t offset) {
  if (!valid_) return false;
  if (offset < 0 || offset > count()) return fail();
  if (!selectionKnown_ || start_ != end_ || offset != start_) collapsed_ = false;
  caret_ = offset;
  // A caret that moves out of an empty selection takes it along; around a real selection the
  // toolkit's own selection announcement tells what became of it.
  if (selectionKnown_ && start_ == end_) {
    start_ = end_ = offset;
  } else {
    selectionKnown_ = false;
  }
  return true;
}

bool KeptText::setSelection(std::int64_t start, std::int64_t end) {
  if (!valid_) return false;
  collapsed_ = false;
  if (start > end) std::swap(start, end);
  if (start < 0 || end > count()) return fail();
  start_ = start;
  end_ = end;
  selectionKnown_ = true;
  return true;
}

CFRange KeptText::range() const {
  std::int64_t from = toUtf16(start_).value_or(0);
  std::int64_t to = toUtf16(end_).value_or(from);
  return CFRange{from, to - from};
}

std::u16string_view KeptText::run(std::int64_t from, std::int64_t to) const {
  from = std::clamp<std::int64_t>(from, 0, count());
  to = std::clamp<std::int64_t>(to, from, count());
  std::int64_t a = toUtf16(from).value_or(0);
  std::int64_t b = toUtf16(to).value_or(a);
  return std::u16string_view(text_).substr(static_cast<std::size_t>(a),
                                           static_cast<std::size_t>(b - a));
}

}  // namespace atspi_text
