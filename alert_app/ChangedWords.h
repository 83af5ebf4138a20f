// SPDX-License-Identifier: GPL-3.0-or-later
// What an alert is about, in words: the run before the caret where the recorded text and the
// current one differ, widened to whole words, and the short texts that the notification and the
// speech which go with the alert make of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "TextChangeCheck.h"

struct ChangedWords {
  std::u16string before;  // as recorded; empty when words were only added
  std::u16string after;   // as it is now; empty when words were only removed
  bool operator==(const ChangedWords&) const = default;
};

// The most code units of "before" or "after" given; a longer one is cut and ends with "…".
inline constexpr std::size_t kChangedWordsMaximumLength = 40;
// More words than this on either side is no correction but a paste or a text set from outside.
inline constexpr int kChangedWordsMaximumCount = 4;

// The words before the caret that the detector's comparison found changed between the recorded
// text and its selection (`range`) and the current text: the smallest run in which the two
// differ before the caret, widened to whole words (Unicode word boundaries), with white space
// trimmed from its ends. A change of punctuation or spacing alone takes in the word before it.
// Absent when there is no current text, when the texts cannot be lined up, and when the change
// is not a replacement of a few words on one line. Only the stretch around the change is looked
// at, however long the texts are.
std::optional<ChangedWords> changedWords(const std::u16string_view* current,
                                         std::u16string_view recorded, RecordedRange range);

// The notification's title: “teh” → “the”, “the” removed, “a” added; without words, that the
// text changed.
std::u16string changeSummary(const std::optional<ChangedWords>& change);
// The spoken sentence, short and in the same terms: "teh, corrected to the".
std::u16string changeUtterance(const std::optional<ChangedWords>& change);
