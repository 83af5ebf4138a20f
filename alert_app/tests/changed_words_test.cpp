// SPDX-License-Identifier: GPL-3.0-or-later
// The words that an alert names: a table of corrections as the detector reads them (the recorded
// text and selection, then the current text), with the words before and after, and the cases
// that are said only to have changed the text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ChangedWords.h"
#include "foundation/ustring.h"

namespace {

// Tests the choice of words in three ways. A table gives exact answers for chosen corrections, a
// long random run checks only what must hold for any input, and the last test fixes the wording
// built from a result. Positions and lengths count UTF-16 units throughout, so an emoji takes two.
// An empty result means that the change cannot be put into words, while an empty side within a
// result means that words were added or removed.
struct Case {
  const char* what;
  std::u16string recorded;
  RecordedRange range;
  std::optional<std::u16string> current;
  std::optional<ChangedWords> expected;
};

// Results are compared in this form, so a failing row prints the words themselves, and a missing
// result can be compared with a present one.
std::string shown(const std::optional<ChangedWords>& change) {
  if (!change) return "(only that the text changed)";
  return "\"" + ustr::toUtf8(change->before) + "\" -> \"" + ustr::toUtf8(change->after) + "\"";
}

std::u16string repeated(std::u16string_view piece, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ChangedWords, TableOfCorrections) {
  // The piece has 12 characters and is repeated 83,333 times, which gives 999,996 characters ahead
  // of the changed word.
  const std::u16string million = repeated(u"lorem ipsum ", 1'000'000 / 12);
  const std::u16string longWord = u"Donaudampfschiffahrtsgesellschaftskapit\u00E4n";
  // Each row gives its label, the recorded text, the recorded location and length, the current
  // text and the expected words. The location is the cursor in the recorded text: in the row with
  // an emoji before the word it is 12, because the emoji counts as two units. In the row for the
  // overlong word both expected sides are 40 units, the ellipsis included, cut from 41 and 42. The
  // two deletion rows differ only in whether the typed space is already in the current text, and
  // that alone changes which words are named.
  const std::vector<Case> cases{
      {"one word, read with the space", u"I saw teh", {9, 0}, u"I saw the ", {{u"teh", u"the"}}},
      {"one word, read a key later", u"I saw teh", {9, 0}, u"I saw the c", {{u"teh", u"the"}}},
      {"one word in the middle of a line",
       u"I saw teh cat",
       {9, 0},
       u"I saw the  cat",
       {{u"teh", u"the"}}},
      {"one word made two", u"I want alot", {11, 0}, u"I want a lot ", {{u"alot", u"a lot"}}},
      {"two words", u"so its teh", {10, 0}, u"so it's the ", {{u"its teh", u"it's the"}}},
      {"a changed letter case", u"I saw Tom and i", {15, 0}, u"I saw Tom and I ", {{u"i", u"I"}}},
      {"a capital at the start", u"monday", {6, 0}, u"Monday ", {{u"monday", u"Monday"}}},
      {"an apostrophe", u"I dont", {6, 0}, u"I don't ", {{u"dont", u"don't"}}},
      {"punctuation added", u"Hello world", {11, 0}, u"Hello, world ", {{u"Hello", u"Hello,"}}},
      {"a deletion, read before the key",
       u"I saw the the cat",
       {17, 0},
       u"I saw the cat",
       {{u"the", u""}}},
      {"a deletion, read after the key",
       u"I saw the the cat",
       {17, 0},
       u"I saw the cat ",
       {{u"the cat", u"cat"}}},
      {"a word added", u"I saw cat", {9, 0}, u"I saw a cat ", {{u"", u"a"}}},
      {"an emoji for a smiley",
       u"I am happy :)",
       {13, 0},
       u"I am happy \U0001F642 ",
       {{u"happy :)", u"happy \U0001F642"}}},
      {"an emoji for another",
       u"I feel \U0001F600",
       {9, 0},
       u"I feel \U0001F601 ",
       {{u"feel \U0001F600", u"feel \U0001F601"}}},
      {"an emoji before the word",
       u"\U0001F600 I saw teh",
       {12, 0},
       u"\U0001F600 I saw the ",
       {{u"teh", u"the"}}},
      {"a million characters before the word",
       million + u"I saw teh",
       {million.size() + 9, 0},
       million + u"I saw the ",
       {{u"teh", u"the"}}},
      {"a word longer than the cap",
       u"the " + longWord,
       {4 + longWord.size(), 0},
       u"the Donaudampfschifffahrtsgesellschaftskapit\u00E4n ",
       {{u"Donaudampfschiffahrtsgesellschaftskapit\u2026",
         u"Donaudampfschifffahrtsgesellschaftskapi\u2026"}}},
      {"a selection said to reach far beyond the text",
       u"I saw teh",
       {9, UINT64_MAX},
       u"I saw the ",
       {{u"teh", u"the"}}},
      {"no current text", u"I saw teh", {9, 0}, std::nullopt, std::nullopt},
      {"a text set from outside",
       u"I saw teh cat",
       {13, 0},
       u"Something else entirely, set by the program",
       std::nullopt},
      {"a paragraph pasted over the words",
       u"Dear Sir",
       {8, 0},
       u"Dear Madam,\nThank you ",
       std::nullopt},
      {"spacing alone", u"I saw  the", {10, 0}, u"I saw the ", std::nullopt},
      {"texts that cannot be lined up", u"ab", {5, 0}, u"abcdef", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The function takes a pointer so that a text that could not be read, passed as null, differs
    // from one that is empty. The view refers to the string in the row, which outlives the call.
    std::optional<std::u16string_view> view;
    if (c.current) view = *c.current;
    std::optional<ChangedWords> found = changedWords(view ? &*view : nullptr, c.recorded, c.range);
    EXPECT_EQ(shown(found), shown(c.expected));
  }
}

// Texts and selections of every shape, as reads from two different elements or a desktop that
// answers nonsense can give: never a read outside the texts (the asan preset checks), and what
// comes out is short and names a change.
TEST(ChangedWords, AnyTextsAndSelectionGiveShortDifferentSidesOrNothing) {
  // The mix covers word characters, spaces, a line break, punctuation, an accented letter and an
  // emoji, which fills two places in this string.
  const std::u16string alphabet = u"ab Z'.,\n\U0001F600\u00E9-";
  // The seed is fixed, so a failing case comes up again when the same build is run again.
  std::mt19937 random(18);
  auto text = [&] {
    std::u16string out;
    // Lengths run from 0 to 23, so empty texts occur too. A pair added at the last place can make
    // the text one unit longer.
    const int length = static_cast<int>(random() % 24);
    while (static_cast<int>(out.size()) < length) {
      std::size_t at = random() % alphabet.size();
      // Whole pairs only, and now and then a lone half of one, as a broken read could hold.
      if (at + 1 < alphabet.size() && alphabet[at] >= 0xD800 && alphabet[at] < 0xDC00 &&
          random() % 8 != 0) {
        out += alphabet.substr(at, 2);
      } else {
        // Reached by ordinary characters, by one in eight picks of the first half of the emoji,
        // and by each pick of its second half.
        out += alphabet[at];
      }
    }
    return out;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::u16string recorded = text();
    // Three times in four the current text starts with up to 11 units of the recorded one, so that
    // many pairs have something in common to line up. The others are unrelated texts.
    const std::u16string current =
        random() % 4 ? recorded.substr(0, random() % 12) + text() : text();
    // Locations go up to 29, past the longest text. One length in four is within two of the
    // largest 64-bit value, so that location plus length wraps around: 29 plus the maximum gives
    // 28. A bounds check made on the plain sum would let such a selection through.
    const RecordedRange range{random() % 30,
                              random() % 4 ? random() % 5 : UINT64_MAX - random() % 3};
    const std::u16string_view view = current;
    std::optional<ChangedWords> found = changedWords(&view, recorded, range);
    // No result is a valid answer for any input, so the checks below apply only when words were
    // found.
    if (!found) continue;
    SCOPED_TRACE(ustr::toUtf8(recorded) + " -> " + ustr::toUtf8(current));
    EXPECT_LE(found->before.size(), kChangedWordsMaximumLength);
    EXPECT_LE(found->after.size(), kChangedWordsMaximumLength);
    // Equal sides would make an alert that says a word was corrected to itself.
    EXPECT_NE(found->before, found->after);
  }
}

// Which side is empty decides the wording: an empty second side reads as removed, an empty first
// side as added, and no result at all gives the general sentence. The spoken form puts the change
// in words where the notification uses quotation marks and an arrow.
TEST(ChangedWords, WhatTheNotificationAndTheSpeechSay) {
  EXPECT_EQ(changeSummary(ChangedWords{u"teh", u"the"}), u"\u201Cteh\u201D \u2192 \u201Cthe\u201D");
  EXPECT_EQ(changeSummary(ChangedWords{u"the", u""}), u"\u201Cthe\u201D removed");
  EXPECT_EQ(changeSummary(ChangedWords{u"", u"a"}), u"\u201Ca\u201D added");
  EXPECT_EQ(changeSummary(std::nullopt), u"The text before the cursor changed");
  EXPECT_EQ(changeUtterance(ChangedWords{u"teh", u"the"}), u"teh, corrected to the");
  EXPECT_EQ(changeUtterance(ChangedWords{u"the", u""}), u"the, removed");
  EXPECT_EQ(changeUtterance(std::nullopt), u"text changed");
}

}  // namespace
