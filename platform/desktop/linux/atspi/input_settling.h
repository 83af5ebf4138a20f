// SPDX-License-Identifier: GPL-3.0-or-later
// When the focused application has taken in a key press, told from its announcements alone.
//
// Quillbell hears a key at about the time the application receives it. An application that takes
// in a key announces what it changed (text inserted or deleted, the caret moved, the selection
// changed) right after it handled the key, in a burst of a few announcements a millisecond or two
// apart; a key that changes nothing is not announced at all. The announcements arrive in the
// order the application made them, and it handles keys in the order they came. So the
// announcements are one ordered log, and each key press waiting for its reading gets a cut in
// that log: the announcements before the cut are what the key and the keys before it did.
//
// The head of the waiting keys (the oldest) gets its cut as follows. Only the announcements of
// the application that had the focus when the key was heard count; the cut is never before the
// one of the key before.
//  - A key that waits for nothing (a dead key of a compose sequence, input that is no key) is cut
//    where it was heard.
//  - A key that types text shows itself: an insertion of exactly its text (after a deletion, when
//    it replaced a selection) is that key's, unless the key before types the same text. A key's
//    burst never takes in a later key's text, and a key whose text was announced before it was
//    heard (this program was busy) begins there.
//  - When the key's first announcement came before the next key was heard, the key's burst ends
//    at the next key (everything the application announced before we heard the next key was this
//    key's), or, with no next key yet, once the announcements have paused for `quiet`.
//  - When the next key was heard before this key's first announcement, and that announcement is
//    no later key's text, it is taken to be this key's (the application is late), and so is what
//    follows until a pause or a later key's text. Taking a late key's change as its own is what
//    keeps a key from being read before it took effect, which is what makes false alerts; the
//    price is that a key that changed nothing (Escape), followed at once by a key that types no
//    text but corrects (none of the usual ones), would be read after that correction.
//  - A removal after the key's own text opens a replacement (a correction removes the word it
//    fixes, then inserts the fix): a pause before the insertion does not end the burst, so that
//    the key is never read with the word missing. With no insertion, the next key or the bound
//    ends it.
//  - A late change (the application changed the text on its own, after the last key's reading)
//    is read like a key heard at its first announcement that types nothing, except that a
//    removal opens a replacement from the start: a correction is read once it is whole.
//  - The bound: a key that has seen no announcement of its own `bound` after it was heard is cut
//    at the end of the log. It applies to keys that change nothing (Escape, an arrow at the end of
//    the text) when no key typing text follows, and to an application that takes longer than the
//    bound, whose key is then read as it stands.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace atspi_input {

using Clock = std::chrono::steady_clock;

enum class Kind { insert, remove, caret, selection, focus };

// One announcement of an application, as it arrived.
struct Announcement {
  Clock::time_point arrived;
  std::string application;  // the unique bus name of its sender
  std::string path;         // the object it is about
  Kind kind = Kind::caret;
  std::int64_t offset = 0;  // insert, remove: where; caret: the new offset
  std::int64_t length = 0;  // insert, remove: how many characters
  std::u16string text;      // insert, remove: the text, when announced
};

// The announcements in arrival order, numbered from the first ever kept.
class AnnouncementLog {
 public:
  std::uint64_t end() const noexcept { return first_ + entries_.size(); }
  std::uint64_t first() const noexcept { return first_; }
  const Announcement& at(std::uint64_t seq) const { return entries_[seq - first_]; }
  void push(Announcement a) { entries_.push_back(std::move(a)); }
  // Forgets the announcements before `seq`.
  void dropBefore(std::uint64_t seq) {
    while (first_ < seq && !entries_.empty()) {
      entries_.pop_front();
      ++first_;
    }
  }

 private:
  std::deque<Announcement> entries_;
  std::uint64_t first_ = 0;
};

// A key press as it was heard.
struct HeardKey {
  Clock::time_point at;
  std::uint64_t heardAt = 0;  // the log's end when the key was heard
  std::string application;    // the focused application then, empty when unknown
  bool waits = true;
  // The text the key types ("\n" for Return), empty for a key that types none.
  std::u16string types;
  // Not a key but a change the application made late, heard at its first announcement.
  bool lateChange = false;
};

struct SettlingTimes {
  std::chrono::milliseconds quiet{10};
  std::chrono::milliseconds bound{300};
};

// The text a key press types, from the characters it produced: empty for keys that type no text
// (arrows, Delete, Escape, function keys).
std::u16string typedText(const std::u16string& characters);

// The head key's cut, given the keys heard after it in order, or nothing while it must wait; then
// `*wakeAt` is the latest time to ask again (sooner when an announcement arrives or another key is
// heard).
std::optional<std::uint64_t> cutFor(const HeardKey& head, const std::vector<const HeardKey*>& later,
                                    std::uint64_t previousCut, const AnnouncementLog& log,
                                    Clock::time_point now, const SettlingTimes& times,
                                    Clock::time_point* wakeAt);

}  // namespace atspi_input
