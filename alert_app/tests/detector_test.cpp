// SPDX-License-Identifier: GPL-3.0-or-later
// The autocorrection detector: the worked examples, the state each event leaves behind, the key
// classes, the ignored-applications rule and the alert-sound rule.
#include <string>
#include <vector>

#include "detector_fixture.h"
#include "foundation/desktop_entries.h"
#include "foundation/ustring.h"

namespace {

// One key press of a worked example: what the fixture's text area reads as when the key is
// handled, and whether that press must sound. The reads may lag behind the key, so text can still
// be the state before the key took effect.
struct Press {
  std::u16string key;
  std::u16string text;
  // Location and length count UTF-16 units, so an emoji before the caret takes two: the caret
  // after "\U0001F600 teh" is at 6, not 5.
  CFRange range;
  bool alert;
};

// Presses build on one another: what one press records is what the next is compared with, so their
// order within a sequence matters.
struct Sequence {
  const char* name;
  std::vector<Press> presses;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name for a parameter
// instead of its raw bytes.
void PrintTo(const Sequence& sequence, std::ostream* os) { *os << sequence.name; }

// Each sequence starts just after a click into the text area; the first press records.
const Sequence kSequences[] = {
    {"typing on", {{u"w", u"I saw", {5, 0}, false}, {u" ", u"I saw ", {6, 0}, false}}},
    {"a correction read after it happened",
     {{u"h", u"I saw teh", {9, 0}, false}, {u" ", u"I saw the ", {10, 0}, true}}},
    {"a correction seen only at the next key",
     {{u"h", u"I saw teh", {9, 0}, false},
      {u" ", u"I saw teh", {9, 0}, false},
      {u"c", u"I saw the c", {11, 0}, true}}},
    {"a deletion whose reads show it",
     {{u"x", u"I saw the ", {10, 0}, false},
      {u"\u007f", u"I saw the", {9, 0}, false},
      {u"m", u"I saw them", {10, 0}, false}}},
    {"a deletion read before it happened",
     {{u"\u007f", u"I saw the", {9, 0}, false}, {u"m", u"I saw th", {8, 0}, false}}},
    {"a selection deleted, read before",
     {{u"\u007f", u"I saw the cat", {6, 3}, false}, {u"x", u"I saw  cat", {6, 0}, false}}},
    // Typing over one's own selection: the reads show exactly the selected run replaced by what
    // the key typed, the caret after it. Anything else is judged by the prefixes.
    {"a selection typed over",
     {{u"\u007f", u"I saw the cat", {6, 3}, false}, {u"a", u"I saw a cat", {7, 0}, false}}},
    {"a selection replaced by its own first character",
     {{u"\u007f", u"I saw the cat", {6, 3}, false}, {u"t", u"I saw t cat", {7, 0}, false}}},
    {"a one-unit selection replaced",
     {{u"\u007f", u"I saw the cat", {6, 1}, false}, {u"a", u"I saw ahe cat", {7, 0}, false}}},
    {"the last word typed over",
     {{u"\u007f", u"the quick fox", {10, 3}, false}, {u"c", u"the quick c", {11, 0}, false}}},
    {"a selection across a line break typed over",
     {{u"\u007f", u"one\ntwo", {2, 3}, false}, {u"x", u"onxwo", {3, 0}, false}}},
    {"a selection typed over with Return",
     {{u"\u007f", u"I saw the cat", {5, 5}, false}, {u"\r", u"I saw\ncat", {6, 0}, false}}},
    {"a selection typed over and a correction before it",
     {{u"\u007f", u"I saw teh fox", {10, 3}, false}, {u"c", u"I saw the c", {11, 0}, true}}},
    {"a selection replaced by something other than the key",
     {{u"\u007f", u"I saw the cat", {6, 3}, false}, {u"a", u"I saw b cat", {7, 0}, true}}},
    {"a selection typed over, the caret elsewhere",
     {{u"\u007f", u"I saw the cat", {6, 3}, false}, {u"a", u"I saw a cat", {6, 0}, true}}},
    {"a selection typed over, something still selected",
     {{u"\u007f", u"I saw the cat", {6, 3}, false}, {u"a", u"I saw a cat", {7, 1}, true}}},
    {"a selection typed over, the text after it changed",
     {{u"\u007f", u"I saw the cat", {6, 3}, false}, {u"a", u"I saw a cab", {7, 0}, true}}},
    {"state recorded in another text area",
     {{u"r", u"Dear Sir", {8, 0}, false}, {u"i", u"Hi", {2, 0}, true}}},
    {"a recorded location of 0 compares nothing",
     {{u"x", u"abc", {0, 0}, false}, {u"y", u"zzzz", {1, 0}, false}}},
    {"recording keys never sound",
     {{u"x", u"I saw teh", {9, 0}, false},
      {u".", u"I saw the.", {10, 0}, false},
      {u",", u"Hello,", {6, 0}, false},
      {u" ", u"Hello, ", {7, 0}, false}}},
    {"a change after the caret sounds nothing",
     {{u"x", u"abc def", {3, 0}, false}, {u"y", u"abcXX def", {5, 0}, false}}},
    {"texts compare on UTF-16 units",
     {{u"h", u"\U0001F600 teh", {6, 0}, false}, {u" ", u"\U0001F600 the ", {7, 0}, true}}},
    {"the text lost more than the caret's distance from its start",
     {{u"x", u"abcdefgh", {2, 0}, false}, {u"y", u"xy", {2, 0}, false}}},
};

class WorkedSequences : public DesktopFixture, public ::testing::WithParamInterface<Sequence> {};

TEST_P(WorkedSequences, SoundExactlyWhereTheTextBeforeTheCaretChanged) {
  launch();
  place(area, {{10, 10}, {400, 300}});
  // The point must fall inside the frame placed above, which spans 10 to 410 across and 10 to 310
  // down; only a click on the text area clears the record.
  clickAt({50, 50});
  for (const Press& p : GetParam().presses) {
    // The reads must be in place before the press, because the detector fetches text and range
    // while it handles the key.
    reads(p.text, p.range);
    EXPECT_EQ(press(p.key), p.alert)
        << "at the reads \"" << std::string(p.text.begin(), p.text.end()) << "\"";
    // Checked after silent and sounding presses alike: a press in the text area replaces the
    // record even when it has just raised an alert.
    EXPECT_EQ(recordedText(), p.text);
    EXPECT_EQ(recordedRange(),
              std::make_pair(std::uint64_t(p.range.location), std::uint64_t(p.range.length)));
  }
}

INSTANTIATE_TEST_SUITE_P(Detector, WorkedSequences, ::testing::ValuesIn(kSequences),
                         [](const auto& param) {
                           std::string name;
                           // GoogleTest accepts only ASCII letters, digits and underscores in
                           // parameter names, so anything else becomes an underscore: "a selection
                           // deleted, read before" gives "a_selection_deleted__read_before".
                           // Sequence names must stay distinct after this replacement.
                           for (const char* c = param.param.name; *c; ++c) {
                             // The cast matters because std::isalnum is undefined for negative
                             // values, which a plain char can hold.
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

using Detector = DesktopFixture;

TEST_F(Detector, LaunchStartsWithNothingRecordedAndTheFirstKeyOnlyRecords) {
  launch();
  EXPECT_EQ(currentElement(), 0u);
  EXPECT_EQ(recordedText(), std::nullopt);
  EXPECT_EQ(recordedRange(), std::make_pair(std::uint64_t(0), std::uint64_t(0)));
  reads(u"I saw the ", CFRange{10, 0});
  // Space is a checking key, so the silence here comes from having no recorded text, not from the
  // class of the key.
  EXPECT_FALSE(press(u" "));
  EXPECT_EQ(recordedText(), u"I saw the ");
  EXPECT_EQ(currentElement(), area);
}

TEST_F(Detector, AClickIntoATextAreaResetsAndAClickElsewhereKeepsTheRecord) {
  launch();
  Id button = desktop->addElement(window, u"AXButton");
  Id field = desktop->addElement(window, u"AXTextField");
  // An element without a role must be treated like any other that is not a text area: it becomes
  // current and the record survives.
  Id unnamed = desktop->addElement(window, std::nullopt);
  place(area, {{0, 0}, {400, 300}});
  place(button, {{500, 0}, {80, 30}});
  place(field, {{600, 0}, {200, 30}});
  place(unnamed, {{900, 0}, {50, 50}});
  reads(u"I saw", CFRange{5, 0});
  press(u"w");

  struct Click {
    CGPoint pixel;
    Id expectedElement;
  };
  // The last click hits none of the placed frames, so the current element becomes 0, yet the
  // record is still kept.
  for (Click c : {Click{{510, 10}, button}, Click{{610, 10}, field}, Click{{910, 10}, unnamed},
                  Click{{1400, 800}, 0}}) {
    clickAt(c.pixel);
    EXPECT_EQ(currentElement(), c.expectedElement);
    EXPECT_EQ(recordedText(), u"I saw");
    EXPECT_EQ(recordedRange(), std::make_pair(std::uint64_t(5), std::uint64_t(0)));
  }

  // Frames include their origin but not their far edge: with a width of 400 and a height of 300
  // from 0, the last pixel inside is (399, 299).
  clickAt({399, 299});  // the text area's last pixel
  EXPECT_EQ(currentElement(), area);
  EXPECT_EQ(recordedText(), std::nullopt);
  EXPECT_EQ(recordedRange(), std::make_pair(std::uint64_t(0), std::uint64_t(0)));
  // So the next checking key compares nothing, whatever changed.
  reads(u"something else", CFRange{14, 0});
  EXPECT_FALSE(press(u"e"));
}

TEST_F(Detector, AKeyOutsideATextAreaChangesOnlyTheCurrentElement) {
  launch();
  reads(u"I saw teh", CFRange{9, 0});
  press(u"h");
  Id field = desktop->addElement(window, u"AXTextField");
  // The field gets a readable value so that the unchanged record shows the value was left out
  // because of the role, not because there was nothing to read.
  desktop->setAttribute(field, kAXValueAttribute, cf::string(u"field text"));
  desktop->setFocusedElement(field);
  EXPECT_FALSE(press(u"x"));
  EXPECT_EQ(currentElement(), field);
  EXPECT_EQ(recordedText(), u"I saw teh");
  // Back in the text area, the comparison is against the state recorded before the field.
  desktop->setFocusedElement(area);
  reads(u"I saw the ", CFRange{10, 0});
  EXPECT_TRUE(press(u" "));
}

TEST_F(Detector, AnUnreadableFocusedElementOrRoleEndsThePassAtTheRoleTest) {
  launch();
  reads(u"I saw teh", CFRange{9, 0});
  press(u"h");
  // The final argument limits the failure to one request, so only the next press finds no focused
  // element.
  desktop->failRequests(MemoryDesktop::Op::copyAttributeValue, kAXErrorCannotComplete,
                        desktop->systemWideId(), kAXFocusedUIElementAttribute, 1);
  reads(u"I saw the ", CFRange{10, 0});
  EXPECT_FALSE(press(u" "));
  // A failed focus read clears the current element instead of leaving the old one, while the
  // recorded text stays available for a later comparison.
  EXPECT_EQ(currentElement(), 0u);
  EXPECT_EQ(recordedText(), u"I saw teh");

  // Twice: the title walk reads the role first, then the text-area test.
  desktop->failRequests(MemoryDesktop::Op::copyAttributeValue, kAXErrorCannotComplete, area,
                        kAXRoleAttribute, 2);
  // The focused element itself is readable this time, so it becomes current even though its role
  // is not. This press uses up both failures, which lets the following one succeed.
  EXPECT_FALSE(press(u" "));
  EXPECT_EQ(currentElement(), area);
  EXPECT_EQ(recordedText(), u"I saw teh");
  // The role readable again: the pending correction is found.
  EXPECT_TRUE(press(u" "));
}

TEST_F(Detector, AnUnreadableTextSoundsOnceAndThenRecordsNothingToCompare) {
  launch();
  reads(u"I saw", CFRange{5, 0});
  press(u"w");
  reads(std::nullopt, CFRange{6, 0});
  // At a checking key, a text that can't be read counts as changed when there is a record to
  // compare with. The missing text is then recorded, which keeps the next press silent.
  EXPECT_TRUE(press(u" "));
  EXPECT_EQ(recordedText(), std::nullopt);
  reads(u"I saw a", CFRange{7, 0});
  EXPECT_FALSE(press(u"a"));
  EXPECT_EQ(recordedText(), u"I saw a");
}

TEST_F(Detector, AnUnreadableRangeRecordsTheCaretAtTheStart) {
  launch();
  reads(u"I saw teh", std::nullopt);
  EXPECT_FALSE(press(u"h"));
  EXPECT_EQ(recordedText(), u"I saw teh");
  EXPECT_EQ(recordedRange(), std::make_pair(std::uint64_t(0), std::uint64_t(0)));
  reads(u"I saw the ", CFRange{10, 0});
  // "teh" did become "the", but the unreadable range was recorded as location 0, and that leaves
  // no units before the caret to compare.
  EXPECT_FALSE(press(u" "));
  // A range that is not a range at all counts the same.
  desktop->setAttribute(area, kAXSelectedTextRangeAttribute, cf::string(u"10"));
  reads(u"I saw the c", std::nullopt);
  // Set again after reads(), so that the press meets a string here whatever reads() did to the
  // attribute.
  desktop->setAttribute(area, kAXSelectedTextRangeAttribute, cf::string(u"11"));
  EXPECT_FALSE(press(u"c"));
  // The press before had recorded {10, 0}, so the zeros show that a value of the wrong type
  // overwrites the old range and doesn't leave it standing.
  EXPECT_EQ(recordedRange(), std::make_pair(std::uint64_t(0), std::uint64_t(0)));
}

TEST_F(Detector, ARangeIsRecordedBitForBitIntoTheUnsignedFields) {
  launch();
  reads(u"abc", CFRange{-1, -2});
  press(u"x");
  // Converted to 64 unsigned bits, -1 becomes 2^64 - 1 and -2 becomes 2^64 - 2.
  EXPECT_EQ(recordedRange(), std::make_pair(~std::uint64_t(0), ~std::uint64_t(0) - 1));
  // Such a location lies beyond every text: nothing can be compared, nothing sounds.
  reads(u"zzz", CFRange{3, 0});
  EXPECT_FALSE(press(u"y"));
}

// A key is a checking key when its first or last character is a letter, digit, combining mark or
// white space; otherwise it only records. So "a?" checks while "?a?" records, and an empty string,
// having no ends, records. Surrogate pairs count as whole characters: U+1D400 is a letter and
// checks, U+1F600 is not and records.
TEST(KeyClasses, OnlyTheEndsOfTheCharactersCount) {
  struct Case {
    std::u16string characters;
    bool recording;
  };
  const Case cases[] = {
      {u".", true},       {u",", true},           {u"\u007f", true},  {u"", true},
      {u"..", true},      {u"\u001b", true},      {u"\uF700", true},  {u"\U0001F600", true},
      {u"?a?", true},     {u"a", false},          {u" ", false},      {u"\r", false},
      {u"\t", false},     {u"?a", false},         {u"a?", false},     {u"7", false},
      {u"\u0301", false}, {u"\U0001D400", false}, {u"\u00a0", false}, {u"\u2028", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuillbellAppDelegate::isRecordingKey(c.characters), c.recording)
        << "characters of " << c.characters.size() << " units starting U+" << std::hex
        << (c.characters.empty() ? 0 : int(c.characters[0]));
  }
}

TEST_F(Detector, IgnoredApplicationsMatchTheBundleNameExactly) {
  struct Case {
    const char* label;
    CFTypeRef list;
    std::optional<std::u16string> title;
    bool ignored;
  };
  auto editorList = cf::stringArray({u"/Applications/Mail.app", u"/Applications/Editor.app"});
  const std::u16string applications = ustr::fromUtf8(desktop_entries::applicationFolders().front());
  auto wineNotepad = cf::stringArray({applications + u"/wine/Programs/Notepad.desktop"});
  const Case cases[] = {
      {"the same name", editorList, u"Editor", true},
      {"another case", editorList, u"editor", false},
      {"a longer name", editorList, u"Editor Pro", false},
      {"no title", editorList, std::nullopt, false},
      {"a list of another kind", cf::string(u"/Applications/Editor.app"), u"Editor", false},
      {"no list", nullptr, u"Editor", false},
      {"entries that are not strings are passed over",
       cf::array({cf::integer(7), cf::array({}), cf::string(u"/Apps/Editor.app")}), u"Editor",
       true},
      {"a path without an extension", cf::stringArray({u"/opt/Editor"}), u"Editor", true},
      {"a folder path with a trailing slash", cf::stringArray({u"/Apps/Editor.app/"}), u"Editor",
       true},
      // Installed applications go by their desktop file ID, whether or not the entry is there.
      {"an entry by its ID", cf::stringArray({applications + u"/org.example.Editor.desktop"}),
       u"org.example.Editor", true},
      {"an entry in a subfolder by its whole ID", wineNotepad, u"wine-Programs-Notepad", true},
      {"an entry in a subfolder not by its file name", wineNotepad, u"Notepad", false},
      {"an entry in no applications folder by its name",
       cf::stringArray({u"/opt/wine/Notepad.desktop"}), u"Notepad", true},
  };
  for (const Case& c : cases) {
    setIgnored(c.list);
    EXPECT_EQ(QuillbellAppDelegate::isIgnoredApplication(c.title ? cf::string(*c.title) : nullptr),
              c.ignored)
        << c.label;
  }
}

TEST_F(Detector, AKeyInAnIgnoredApplicationChangesNothingAtAll) {
  launch();
  reads(u"I saw teh", CFRange{9, 0});
  press(u"h");
  Id mail = desktop->addApplication(u"Mail", 77);
  Id mailArea = desktop->addElement(desktop->addElement(mail, u"AXWindow"), u"AXTextArea");
  // This text differs from the recorded one from its first unit, and the key pressed below is a
  // checking key, so only the ignored list can keep the press silent.
  desktop->setAttribute(mailArea, kAXValueAttribute, cf::string(u"Dear"));
  desktop->setFocusedElement(mailArea);
  setIgnored(cf::stringArray({u"/Applications/Mail.app"}));
  // Counting restarts after the setup, so the zero expected below covers this one press: the text
  // of an ignored application is not even requested.
  desktop->resetCounts();
  EXPECT_FALSE(press(u"x"));
  EXPECT_EQ(currentElement(), area) << "the current element must stay as it was";
  EXPECT_EQ(recordedText(), u"I saw teh");
  EXPECT_EQ(desktop->valueRequestCount(kAXValueAttribute), 0);
}

TEST_F(Detector, AnEntryAddedBetweenTwoKeyPressesTakesEffectAtTheNextOne) {
  launch();
  reads(u"I saw teh", CFRange{9, 0});
  EXPECT_FALSE(press(u"h"));
  EXPECT_EQ(recordedText(), u"I saw teh");
  // Only the bundle's name is matched, so the folder it lies in makes no difference.
  setIgnored(cf::stringArray({u"/home/me/Applications/Editor.app"}));
  reads(u"I saw the ", CFRange{10, 0});
  EXPECT_FALSE(press(u" "));
  EXPECT_EQ(recordedText(), u"I saw teh");
  setIgnored(cf::array({}));
  EXPECT_TRUE(press(u" "));
}

TEST_F(Detector, TheAlertPlaysThePopupsSoundFromTheSystemSoundFolder) {
  launch();
  reads(u"I saw teh", CFRange{9, 0});
  press(u"h");
  reads(u"I saw the ", CFRange{10, 0});
  ASSERT_TRUE(press(u" "));
  EXPECT_EQ(output->played().back(), platform_data::systemSoundsFolder() + "/Bell.aiff");
}

TEST_F(Detector, APopupTitleThatNamesNoSoundPlaysNothingAndStillRecords) {
  launch();
  popup->setCurrentIndex(1);
  reads(u"I saw teh", CFRange{9, 0});
  press(u"h");
  reads(u"I saw the ", CFRange{10, 0});
  EXPECT_FALSE(press(u" "));
  EXPECT_TRUE(output->played().empty());
  // A sound that can't be played must not hold back the record, or the same correction would be
  // found again at the next checking key.
  EXPECT_EQ(recordedText(), u"I saw the ");
}

TEST_F(Detector, TwoAlertsInQuickSuccessionPlayOverlapping) {
  launch();
  reads(u"a teh", CFRange{5, 0});
  press(u"h");
  reads(u"a the ", CFRange{6, 0});
  ASSERT_TRUE(press(u" "));
  reads(u"a the adn", CFRange{9, 0});
  // This press records "a the adn" with the caret at 9. The next comparison then reaches the
  // corrected word; against the earlier caret at 6 it would see only "a the " and stay silent.
  press(u"n");
  reads(u"a the and ", CFRange{10, 0});
  ASSERT_TRUE(press(u" "));
  EXPECT_EQ(output->activeCount(), 2u) << "the first alert must not be cut off by the second";
}

TEST_F(Detector, ASoundStaysAliveUntilItsPlaybackEnds) {
  auto sound =
      NSSound::initWithContentsOfFile(platform_data::systemSoundsFolder() + "/Bell.aiff", true);
  ASSERT_TRUE(sound);
  std::weak_ptr<NSSound> weak = sound;
  ASSERT_TRUE(sound->play());
  sound.reset();
  EXPECT_FALSE(weak.expired());
  output->finishAll();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
