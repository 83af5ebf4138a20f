// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison at the heart of the autocorrection detector: did the text before the recorded
// caret change between two key presses?
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct RecordedRange {
  std::uint64_t location = 0;
  std::uint64_t length = 0;
};

// Compares the current text's prefix up to the comparison point with the matching prefix of the
// recorded text, the two texts given as views of the strings the reads handed over (nothing is
// copied). Returns true when they differ. An absent current text differs from everything.
// A comparison point or reference length outside the texts means the two texts cannot be lined
// up (the recorded state came from elsewhere, or the text lost more than the caret's distance
// from its start): there is then nothing to compare and the answer is false.
bool textBeforeCaretChanged(const std::u16string_view* current, std::u16string_view recorded,
                            RecordedRange range);

// Whether the current text is exactly the recorded one with its recorded selection (of one code
// unit or more) replaced by what the key typed, and the caret right after the typed text (the
// current range empty there): the user typing over their own selection.
bool typedOverSelection(std::u16string_view current, RecordedRange currentRange,
                        std::u16string_view recorded, RecordedRange recordedRange,
                        std::u16string_view typed);

// The text a key's characters type: a line break for Return (whose character is a carriage
// return), the characters themselves otherwise.
std::u16string_view textTypedBy(std::u16string_view characters);

// The detector's decision at a checking key: the text before the caret changed, and not by the
// user typing over their own selection. `typed` is the text the key typed (its characters, a
// line break for Return).
bool changedBehindUser(const std::u16string_view* current, RecordedRange currentRange,
                       std::u16string_view recorded, RecordedRange recordedRange,
                       std::u16string_view typed);

// Where that comparison lines the two texts up: the length of the current text's prefix (the
// comparison point) and of the recorded text's prefix it is compared with. Absent when the
// texts cannot be lined up.
struct ComparedPrefixes {
  std::uint64_t current = 0;
  std::uint64_t recorded = 0;
};
std::optional<ComparedPrefixes> comparedPrefixes(std::uint64_t currentLength,
                                                 std::uint64_t recordedLength, RecordedRange range);
