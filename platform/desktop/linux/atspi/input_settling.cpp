// SPDX-License-Identifier: GPL-3.0-or-later
// The cut of a key press in the log of announcements (the rules are in the header).
#include "desktop/linux/atspi/input_settling.h"

#include <algorithm>

namespace atspi_input {

namespace {

bool counts(const Announcement& a, const HeardKey& key) {
  return key.application.empty() || a.application == key.application;
}

// The first announcement at or after `seq` that counts for the key, or the log's end.
std::uint64_t nextCounted(const AnnouncementLog& log, std::uint64_t seq, const HeardKey& key) {
  for (seq = std::max(seq, log.first()); seq < log.end(); ++seq) {
    if (counts(log.at(seq), key)) return seq;
  }
  return log.end();
}

// Whether the announcement at `seq` is the key typing its text: an insertion of exactly that
// text, or the removal of a selection followed by it.
bool typedBy(const AnnouncementLog& log, std::uint64_t seq, const HeardKey& key) {
  if (key.types.empty() || seq >= log.end()) return false;
  const Announcement& a = log.at(seq);
  if (a.kind == Kind::remove) {
    seq = nextCounted(log, seq + 1, key);
    if (seq >= log.end()) return false;
  }
  const Announcement& b = log.at(seq);
  return b.kind == Kind::insert && b.text == key.types;
}

}  // namespace

std::u16string typedText(const std::u16string& characters) {
  if (characters == u"\r" || characters == u"\u0003") return u"\n";
  for (char16_t c : characters) {
    bool control = (c < 0x20 && c != u'\t') || c == 0x7F;
    bool functionKey = c >= 0xF700 && c <= 0xF8FF;
    if (control || functionKey) return {};
  }
  return characters;
}

std::optional<std::uint64_t> cutFor(const HeardKey& head, const std::vector<const HeardKey*>& later,
                                    std::uint64_t previousCut, const AnnouncementLog& log,
                                    Clock::time_point now, const SettlingTimes& times,
                                    Clock::time_point* wakeAt) {
  std::uint64_t from = std::max(previousCut, head.heardAt);
  if (!head.waits) return from;
  // A key whose text was announced before it was heard (this program was busy) began there.
  for (std::uint64_t seq = nextCounted(log, previousCut, head); seq < head.heardAt;
       seq = nextCounted(log, seq + 1, head)) {
    if (typedBy(log, seq, head)) {
      from = seq;
      break;
    }
  }
  const Clock::time_point deadline = head.at + times.bound;
  const std::uint64_t first = nextCounted(log, from, head);
  if (first >= log.end()) {
    if (now >= deadline) return log.end();
    *wakeAt = deadline;
    return std::nullopt;
  }
  const HeardKey* next = later.empty() ? nullptr : later.front();
  const bool ambiguous = next && first >= next->heardAt;
  // A later key typing its text, whenever that was heard; once this key has typed its own, the
  // same text again is a later key's.
  bool typedOwn = false;
  auto laterTypes = [&](std::uint64_t seq) {
    if (typedBy(log, seq, head) && !typedOwn) return false;
    return std::any_of(later.begin(), later.end(),
                       [&](const HeardKey* key) { return typedBy(log, seq, *key); });
  };
  if (laterTypes(first)) return first;
  typedOwn = typedBy(log, first, head);
  // A removal after the key's own text is the first half of a replacement (a correction deletes
  // the word, then inserts its fix): a pause there does not end the burst, which would read the
  // text with the word missing.
  bool replacing = head.lateChange && log.at(first).kind == Kind::remove;
  std::uint64_t last = first;
  for (std::uint64_t seq = nextCounted(log, first + 1, head); seq < log.end();
       seq = nextCounted(log, seq + 1, head)) {
    const bool paused = log.at(seq).arrived - log.at(last).arrived >= times.quiet;
    if ((paused && !replacing) || laterTypes(seq)) return seq;
    if (next && seq >= next->heardAt && !ambiguous) return seq;
    const Kind kind = log.at(seq).kind;
    if (kind == Kind::insert) replacing = false;
    if (kind == Kind::remove && (typedOwn || head.lateChange)) replacing = true;
    typedOwn = typedOwn || typedBy(log, seq, head);
    last = seq;
  }
  // Everything announced before the next key was heard is this key's.
  if (next && !ambiguous) return std::max(next->heardAt, last + 1);
  const bool quiet = now - log.at(last).arrived >= times.quiet;
  if ((quiet && !replacing) || now >= deadline) return log.end();
  *wakeAt = replacing ? deadline : std::min(log.at(last).arrived + times.quiet, deadline);
  return std::nullopt;
}

}  // namespace atspi_input
