// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces that read a key press from announcements, on their own: the kept text as the
// announcements change it, and where a key press's reading falls in the log of announcements.
#include <gtest/gtest.h>

#include <vector>

#include "desktop/linux/atspi/input_settling.h"
#include "desktop/linux/atspi/kept_text.h"

namespace {

using namespace atspi_input;
using atspi_text::KeptText;
using namespace std::chrono_literals;

TEST(KeptText, FollowsInsertionsDeletionsAndTheCaretInUtf16) {
  KeptText kept;
  ASSERT_TRUE(kept.reset(u"I saw teh", 9, 9, 9, 9));
  // A correction as the toolkits announce it: the space, then the word replaced.
  EXPECT_TRUE(kept.insert(9, 1, u" "));
  EXPECT_TRUE(kept.caretMoved(10));
  EXPECT_TRUE(kept.remove(6, 3, u"teh"));
  EXPECT_TRUE(kept.insert(6, 3, u"the"));
  EXPECT_EQ(kept.text(), u"I saw the ");
  EXPECT_EQ(kept.caret(), 10);
  ASSERT_TRUE(kept.selectionKnown());
  EXPECT_EQ(kept.range().location, 10);
  EXPECT_EQ(kept.range().length, 0);
  // A selection is unknown until it is read.
  kept.selectionChanged();
  EXPECT_FALSE(kept.selectionKnown());
  EXPECT_TRUE(kept.setSelection(6, 2));
  EXPECT_EQ(kept.range().location, 2);
  EXPECT_EQ(kept.range().length, 4);
  EXPECT_EQ(kept.run(0, 5), u"I saw");

  // Qt announces a replaced word's old text as spaces: the removal is taken by its place.
  ASSERT_TRUE(kept.reset(u"I saw adn", 9, 9, 9, 9));
  EXPECT_TRUE(kept.remove(6, 3, u"   "));
  EXPECT_TRUE(kept.insert(6, 3, u"and"));
  EXPECT_EQ(kept.text(), u"I saw and");
  EXPECT_FALSE(kept.remove(0, 2, u" ")) << "fewer spaces than were removed";
}

// Typing over a selection removes it whole, and the toolkit then says that the selection changed:
// it collapsed where the typed text ends. A selection change after the caret moved elsewhere is
// another one, unknown until read.
TEST(KeptText, KnowsASelectionTypedOverHasCollapsed) {
  KeptText kept;
  ASSERT_TRUE(kept.reset(u"the cat sxlp", 12, 8, 8, 12));
  EXPECT_TRUE(kept.remove(8, 4, u"    "));
  EXPECT_TRUE(kept.insert(8, 1, u"n"));
  EXPECT_TRUE(kept.caretMoved(9));
  kept.selectionChanged();
  ASSERT_TRUE(kept.selectionKnown());
  EXPECT_EQ(kept.range().location, 9);
  EXPECT_EQ(kept.range().length, 0);
  // Deleted, then a new selection made from there without a word on the collapse.
  ASSERT_TRUE(kept.reset(u"the cat", 7, 4, 4, 7));
  EXPECT_TRUE(kept.remove(4, 3, u"cat"));
  EXPECT_TRUE(kept.caretMoved(3));
  kept.selectionChanged();
  EXPECT_FALSE(kept.selectionKnown());
  // Only a removal of the whole selection collapses it.
  ASSERT_TRUE(kept.reset(u"the cat", 7, 4, 4, 7));
  EXPECT_TRUE(kept.remove(6, 1, u"t"));
  kept.selectionChanged();
  EXPECT_FALSE(kept.selectionKnown());
}

// GTK counts code points, Qt UTF-16 units: the kept text works it out from what it is told.
TEST(KeptText, ConvertsTheToolkitsCountingOnceItCanTell) {
  KeptText gtk;
  ASSERT_TRUE(gtk.reset(u"\U0001F600 ab", 4, 4, 4, 4));  // 4 code points, 5 units
  EXPECT_TRUE(gtk.insert(1, 1, u"x"));
  EXPECT_EQ(gtk.text(), u"\U0001F600x ab");
  EXPECT_TRUE(gtk.caretMoved(5));
  EXPECT_EQ(gtk.range().location, 6);

  KeptText qt;
  ASSERT_TRUE(qt.reset(u"ab", 2, 2, 2, 2));
  // Nothing told the counting yet; the inserted pair with its length of 2 does.
  EXPECT_TRUE(qt.insert(2, 2, u"\U0001F600"));
  EXPECT_TRUE(qt.caretMoved(4));
  EXPECT_EQ(qt.range().location, 4);
  EXPECT_EQ(qt.count(), 4);

  KeptText unknown;
  ASSERT_TRUE(unknown.reset(u"ab", 2, 2, 2, 2));
  // A length that fits neither counting of the announced text.
  EXPECT_FALSE(unknown.insert(0, 3, u"\U0001F600"));
  EXPECT_FALSE(unknown.valid());
}

TEST(KeptText, DropsWhatDoesNotFit) {
  struct Case {
    const char* what;
    bool (*change)(KeptText&);
  };
  const Case cases[] = {
      {"an insertion past the end", [](KeptText& k) { return k.insert(6, 1, u"x"); }},
      {"a deletion of other text", [](KeptText& k) { return k.remove(0, 2, u"xy"); }},
      {"a deletion past the end", [](KeptText& k) { return k.remove(3, 3, u""); }},
      {"a caret past the end", [](KeptText& k) { return k.caretMoved(6); }},
      {"a length other than the text's", [](KeptText& k) { return k.insert(0, 2, u"x"); }},
  };
  for (const Case& c : cases) {
    KeptText kept;
    ASSERT_TRUE(kept.reset(u"hello", 5, 5, 5, 5));
    EXPECT_FALSE(c.change(kept)) << c.what;
    EXPECT_FALSE(kept.valid()) << c.what;
  }
  KeptText kept;
  EXPECT_FALSE(kept.reset(u"hello", 7, 0, 0, 0)) << "a count that fits neither counting";
  // Read while it was typed into: kept as read, the caret read later held within the text; but
  // a text with pairs cannot be counted without a count that fits it.
  ASSERT_TRUE(kept.resetAsRead(u"hello", 7, 7, 7));
  EXPECT_EQ(kept.caret(), 5);
  EXPECT_EQ(kept.range().location, 5);
  EXPECT_FALSE(kept.resetAsRead(u"\U0001F600", 1, 1, 1));
  EXPECT_FALSE(kept.reset(u"hello", 5, 9, 0, 0)) << "a caret outside the text";
}

// A log of announcements of one application, `t` milliseconds after the start.
struct Entry {
  int t;
  Kind kind;
  const char16_t* text = u"";
  const char* application = "app";
};

Clock::time_point at(int ms) { return Clock::time_point{} + std::chrono::milliseconds(1000 + ms); }

AnnouncementLog logOf(const std::vector<Entry>& entries) {
  AnnouncementLog log;
  for (const Entry& e : entries) {
    Announcement a;
    a.arrived = at(e.t);
    a.application = e.application;
    a.kind = e.kind;
    a.text = e.text;
    a.length = static_cast<std::int64_t>(a.text.size());
    log.push(a);
  }
  return log;
}

HeardKey key(int t, std::uint64_t heardAt, const char16_t* types = u"", bool waits = true) {
  return HeardKey{at(t), heardAt, "app", waits, types};
}

// A change the application made on its own, heard at its first announcement.
HeardKey lateChange(int t, std::uint64_t heardAt) {
  HeardKey change{at(t), heardAt, "app", true, u""};
  change.lateChange = true;
  return change;
}

TEST(KeySettling, WhereAKeysReadingFalls) {
  const SettlingTimes times{10ms, 300ms};
  struct Case {
    const char* what;
    std::vector<Entry> log;
    HeardKey head;
    std::vector<HeardKey> later;
    int now;
    std::optional<std::uint64_t> cut;  // nothing: it waits
  };
  const Case cases[] = {
      {"a letter's burst, then a pause",
       {{2, Kind::insert, u"x"}, {3, Kind::caret}},
       {key(0, 0, u"x")},
       {},
       30,
       2},
      {"a burst not yet over waits",
       {{2, Kind::insert, u"x"}, {3, Kind::caret}},
       {key(0, 0, u"x")},
       {},
       10,
       {}},
      {"nothing announced yet waits", {}, key(0, 0), {}, 100, {}},
      {"nothing announced within the bound",
       {{5, Kind::insert, u"y", "other"}},
       key(0, 0),
       {},
       300,
       1},
      {"what came before the key is not its own",
       {{-5, Kind::caret}, {2, Kind::caret}},
       key(0, 1),
       {},
       40,
       2},
      {"the burst ends where the next key was heard",
       {{2, Kind::insert, u" "}, {3, Kind::caret}, {8, Kind::insert, u"x"}},
       key(0, 0, u" "),
       {key(5, 2, u"x")},
       9,
       2},
      {"a late caret key: its move came after the next key was heard",
       {{31, Kind::caret}, {33, Kind::insert, u"x"}, {34, Kind::caret}},
       key(0, 0),
       {key(25, 0, u"x")},
       34,
       1},
      {"a key that changed nothing: the next key's text comes first",
       {{31, Kind::insert, u"x"}, {32, Kind::caret}},
       key(0, 0),
       {key(25, 0, u"x")},
       32,
       0},
      {"the same text typed twice, late: the first is the first key's",
       {{31, Kind::insert, u"l"}, {32, Kind::insert, u"l"}},
       key(0, 0, u"l"),
       {key(25, 0, u"l")},
       40,
       1},
      {"a replaced selection shows the next key's text after the deletion",
       {{31, Kind::remove, u"abc"}, {31, Kind::insert, u"x"}},
       key(0, 0),
       {key(25, 0, u"x")},
       40,
       0},
      {"two keys that changed nothing: a later key's text shows it",
       {{31, Kind::insert, u"I"}, {32, Kind::caret}},
       key(0, 0),
       {key(10, 0), key(25, 0, u"I")},
       32,
       0},
      {"a key heard after its own text was announced",
       {{-3, Kind::insert, u"x"}, {-2, Kind::caret}},
       key(0, 2, u"x"),
       {},
       20,
       2},
      {"a burst stops at a later key's text even before that key was heard",
       {{2, Kind::caret}, {4, Kind::insert, u"x"}},
       key(0, 0),
       {key(6, 2, u"x")},
       8,
       1},
      // A correction: the space, then its word removed and the fix inserted, a pause between.
      {"a correction paused between its halves is read whole",
       {{2, Kind::insert, u" "},
        {3, Kind::remove, u"teh"},
        {40, Kind::insert, u"the"},
        {41, Kind::caret}},
       key(0, 0, u" "),
       {},
       60,
       4},
      {"a correction's removal waits for the insertion",
       {{2, Kind::insert, u" "}, {3, Kind::remove, u"teh"}},
       key(0, 0, u" "),
       {},
       60,
       {}},
      {"a removal with no insertion ends at the bound",
       {{2, Kind::insert, u" "}, {3, Kind::remove, u" "}},
       key(0, 0, u" "),
       {},
       300,
       2},
      {"a removal with no insertion ends at the next key",
       {{2, Kind::insert, u" "}, {3, Kind::remove, u" "}, {90, Kind::caret}},
       key(0, 0, u" "),
       {key(80, 2)},
       95,
       2},
      {"a BackSpace's removal ends at a pause",
       {{2, Kind::remove, u"x"}, {3, Kind::caret}},
       key(0, 0),
       {},
       30,
       2},
      {"after the fix, a pause ends the burst",
       {{2, Kind::insert, u" "},
        {3, Kind::remove, u"teh"},
        {4, Kind::insert, u"the"},
        {40, Kind::caret}},
       key(0, 0, u" "),
       {},
       60,
       3},
      {"a key that waits for nothing", {{2, Kind::caret}}, key(0, 0, u"", false), {}, 0, 0},
      {"a late correction's removal waits for its insertion",
       {{0, Kind::remove, u"teh"}},
       lateChange(0, 0),
       {},
       200,
       {}},
      {"a late correction paused between its halves is read whole",
       {{0, Kind::remove, u"teh"}, {30, Kind::insert, u"the"}, {31, Kind::caret}},
       lateChange(0, 0),
       {},
       45,
       3},
      {"a late change ends where the next key was heard",
       {{0, Kind::remove, u"teh"}, {1, Kind::insert, u"the"}, {6, Kind::insert, u"x"}},
       lateChange(0, 0),
       {key(5, 2, u"x")},
       7,
       2},
      {"a late insertion alone ends at a pause",
       {{0, Kind::insert, u"!"}, {1, Kind::caret}},
       lateChange(0, 0),
       {},
       20,
       2},
      {"another application's announcements do not count",
       {{2, Kind::insert, u"t", "clock"}, {40, Kind::caret}},
       key(0, 0),
       {},
       45,
       {}},
  };
  for (const Case& c : cases) {
    AnnouncementLog log = logOf(c.log);
    Clock::time_point wake{};
    std::vector<const HeardKey*> later;
    for (const HeardKey& k : c.later) later.push_back(&k);
    auto cut = cutFor(c.head, later, 0, log, at(c.now), times, &wake);
    EXPECT_EQ(cut, c.cut) << c.what;
    if (!cut) {
      EXPECT_GT(wake, at(c.now)) << c.what << ": it must be asked again later";
    }
  }
}

TEST(KeySettling, TheTextAKeyTypes) {
  EXPECT_EQ(typedText(u"a"), u"a");
  EXPECT_EQ(typedText(u"\r"), u"\n");
  EXPECT_EQ(typedText(u"\t"), u"\t");
  EXPECT_EQ(typedText(u"\u007F"), u"");  // Delete
  EXPECT_EQ(typedText(u"\uF702"), u"");  // Left
  EXPECT_EQ(typedText(u"\u001B"), u"");  // Escape
}

}  // namespace
