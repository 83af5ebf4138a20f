// SPDX-License-Identifier: GPL-3.0-or-later
// The text of the focused text element as its application's announcements tell it: the text in
// UTF-16 units, the caret and the selection, kept so that a key press needs no read of the whole
// text. Offsets come in the toolkit's counting (code points in GTK, UTF-16 units in Qt 6) and are
// converted with the kept text itself. Anything that does not fit (an offset past the end, a
// deleted text other than the one kept, a counting that cannot be told) drops the text, and the
// next read takes the whole text again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/linux/atspi/text_offsets.h"
#include "foundation/geometry.h"

namespace atspi_text {

class KeptText {
 public:
  // A whole read: the text, the character count the toolkit reported for it, its caret and its
  // selection [start, end) (start == end: none), all in the toolkit's counting. False, and nothing
  // kept, when the count fits neither counting or an offset lies outside the text.
  bool reset(std::u16string text, std::int64_t count, std::int64_t caret, std::int64_t start,
             std::int64_t end);
  // The same when the count was read at another moment than the text (the text kept changing):
  // a text without characters outside the Basic Multilingual Plane counts the same in both
  // countings and is kept as read, the offsets held within it; what came between shows in the
  // next check.
  bool resetAsRead(std::u16string text, std::int64_t caret, std::int64_t start, std::int64_t end);
  void drop() { valid_ = false; }
  bool valid() const noexcept { return valid_; }

  // Announcements, in the toolkit's counting. Each answers whether the text is still kept.
  bool insert(std::int64_t offset, std::int64_t length, std::u16string_view inserted);
  // `removed` may be empty, or spaces as many as were removed (Qt, for a replaced selection), when
  // the toolkit does not say what it removed.
  bool remove(std::int64_t offset, std::int64_t length, std::u16string_view removed);
  bool caretMoved(std::int64_t offset);
  // The selection changed in a way the announcement does not tell: it is unknown until set. The
  // announcement that follows a removal of the whole selection (typed over or deleted), before
  // the caret has moved elsewhere, tells that collapse, which is known already.
  void selectionChanged();
  bool setSelection(std::int64_t start, std::int64_t end);

  const std::u16string& text() const noexcept { return text_; }
  // In the toolkit's counting.
  std::int64_t count() const noexcept;
  std::int64_t caret() const noexcept { return caret_; }
  bool selectionKnown() const noexcept { return selectionKnown_; }
  // The selection, or the caret as an empty one, in UTF-16 units; only while known.
  CFRange range() const;
  // The selection's start (the caret when nothing is selected), in the toolkit's counting; only
  // while known.
  std::int64_t selectionStart() const noexcept { return start_; }
  // The kept text between two toolkit offsets (clamped to the text).
  std::u16string_view run(std::int64_t from, std::int64_t to) const;

 private:
  std::optional<std::int64_t> toUtf16(std::int64_t offset) const;
  bool fail() {
    valid_ = false;
    return false;
  }

  bool valid_ = false;
  std::u16string text_;
  // Characters outside the Basic Multilingual Plane: while there are none, both countings agree
  // and the toolkit's need not be known.
  std::int64_t astral_ = 0;
  std::optional<Units> units_;
  std::int64_t caret_ = 0;
  std::int64_t start_ = 0;
  std::int64_t end_ = 0;
  bool selectionKnown_ = false;
  // A removal collapsed a known selection, and nothing has moved the caret away since.
  bool collapsed_ = false;
};

}  // namespace atspi_text
