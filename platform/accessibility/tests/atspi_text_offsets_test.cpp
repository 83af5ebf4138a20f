// SPDX-License-Identifier: GPL-3.0-or-later
// Text offsets between code points (GTK), UTF-16 units (Qt 6) and the platform's UTF-16 ranges.
#include <gtest/gtest.h>

#include "desktop/linux/atspi/text_offsets.h"

using atspi_text::Units;

namespace {

// "a😀b": the emoji is one code point and two UTF-16 units.
const std::u16string kEmojiText = u"a\U0001F600b";

TEST(AtspiTextOffsets, TellsTheToolkitsCountingFromTheCharacterCount) {
  struct Case {
    std::u16string text;
    std::int64_t count;
    std::optional<Units> units;
  };
  const Case cases[] = {
      {u"", 0, Units::utf16},
      {u"plain", 5, Units::utf16},         // both countings agree: no conversion needed
      {kEmojiText, 4, Units::utf16},       // Qt
      {kEmojiText, 3, Units::codePoints},  // GTK
      {kEmojiText, 5, std::nullopt},       // the text changed between the reads
      {u"\U0001F600\U0001F600", 2, Units::codePoints},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(atspi_text::unitsOf(c.text, c.count), c.units) << c.count;
  }
}

TEST(AtspiTextOffsets, ConvertsOffsetsBothWays) {
  // Offsets after the emoji move by one unit in code points and not at all in UTF-16.
  EXPECT_EQ(atspi_text::toUtf16(kEmojiText, Units::codePoints, 2), 3);
  EXPECT_EQ(atspi_text::toUtf16(kEmojiText, Units::codePoints, 3), 4);
  EXPECT_EQ(atspi_text::toUtf16(kEmojiText, Units::utf16, 3), 3);
  EXPECT_EQ(atspi_text::fromUtf16(kEmojiText, Units::codePoints, 3), 2);
  EXPECT_EQ(atspi_text::fromUtf16(kEmojiText, Units::codePoints, 4), 3);
  EXPECT_EQ(atspi_text::fromUtf16(kEmojiText, Units::utf16, 4), 4);
  // Inside the surrogate pair a UTF-16 offset moves past the pair, never splitting it.
  EXPECT_EQ(atspi_text::fromUtf16(kEmojiText, Units::codePoints, 2), 2);
  EXPECT_EQ(atspi_text::fromUtf16(kEmojiText, Units::utf16, 2), 3);
  // Out of range offsets are clamped to the text.
  EXPECT_EQ(atspi_text::toUtf16(kEmojiText, Units::codePoints, 99), 4);
  EXPECT_EQ(atspi_text::toUtf16(kEmojiText, Units::utf16, -1), 0);
}

TEST(AtspiTextOffsets, RangeFromThePrefixTheToolkitReturned) {
  // GTK: the caret after "a😀b" is offset 3; the prefix for offsets 0..3 is the whole text.
  auto gtk = atspi_text::rangeFromPrefix(kEmojiText, 3, 3);
  ASSERT_TRUE(gtk);
  EXPECT_EQ(gtk->location, 4);
  EXPECT_EQ(gtk->length, 0);
  // Qt: the same caret is offset 4.
  auto qt = atspi_text::rangeFromPrefix(kEmojiText, 4, 4);
  ASSERT_TRUE(qt);
  EXPECT_EQ(qt->location, 4);
  EXPECT_EQ(qt->length, 0);
  // A selection of the emoji and "b" in GTK offsets 1..3.
  auto selection = atspi_text::rangeFromPrefix(kEmojiText, 1, 3);
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->location, 1);
  EXPECT_EQ(selection->length, 3);
  // A prefix that fits neither counting is refused rather than guessed at.
  EXPECT_FALSE(atspi_text::rangeFromPrefix(kEmojiText, 0, 7));
  EXPECT_FALSE(atspi_text::rangeFromPrefix(kEmojiText, 3, 1));
}

}  // namespace
