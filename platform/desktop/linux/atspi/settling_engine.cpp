// SPDX-License-Identifier: GPL-3.0-or-later
// The settling and kept-text engine: input waits in order for its cut in the log of
// announcements, the kept text follows the announcements up to each cut and is checked before an
// input's steps run, and a change made behind the last steps' back waits as an input of its own.
#include "desktop/linux/atspi/settling_engine.h"

#include <algorithm>
#include <vector>

namespace atspi_input {

namespace {

// The characters on each side of the caret that the check compares.
constexpr std::int64_t kCheckedRun = 8;
// How long an announcement that no waiting input took in may still be claimed by a key heard after
// it: longer than this program is normally kept from hearing a key, short enough that nothing
// typed a while ago is taken for the key's doing.
constexpr auto kClaimable = std::chrono::milliseconds(150);
// A failed check before a key's steps is made again this many times, this far apart. Longer
// would let more of a fast typist's later keys into the whole read that follows, and an
// application whose check keeps failing would fall further behind at every key.
constexpr int kChecksBeforeReading = 3;
constexpr auto kCheckAgainAfter = std::chrono::milliseconds(4);

// One announcement taken into a kept text; false when it does not fit.
bool applyTo(atspi_text::KeptText& text, const Announcement& a) {
  switch (a.kind) {
    case Kind::insert:
      return text.insert(a.offset, a.length, a.text);
    case Kind::remove:
      return text.remove(a.offset, a.length, a.text);
    case Kind::caret:
      return text.caretMoved(a.offset);
    case Kind::selection:
      text.selectionChanged();
      return true;
    case Kind::focus:
      return true;
  }
  return true;
}

}  // namespace

SettlingEngine::SettlingEngine(TextRequests& requests, SettlingTimer& timer, SettlingTimes times)
    : requests_(requests), timer_(timer), times_(times) {}

void SettlingEngine::announced(Announcement a) {
  log_.push(std::move(a));
  // Nothing waits: the kept text follows at once. Otherwise the waiting input may be due now,
  // which is decided outside the caller (a request may be under way, delivering this).
  if (phase_ == Phase::idle) {
    applyUpTo(log_.end());
  } else {
    timer_.wakeAt(log_.at(log_.end() - 1).arrived);
  }
}

void SettlingEngine::heard(HeardKey key, std::function<void()> then) {
  // What the application changes from here on is this key's doing, or comes after it.
  watch_.reset();
  wait(std::move(key), std::move(then));
}

void SettlingEngine::wait(HeardKey input, std::function<void()> then) {
  waiting_.push_back({std::move(input), std::move(then), std::nullopt, 0});
  settle();
}

void SettlingEngine::otherInput(std::function<void()> then) {
  // Not a key: the text it leaves is what the last key's steps read, and still watched.
  if (phase_ == Phase::idle) {
    then();
    return;
  }
  wait(HeardKey{timer_.now(), log_.end(), {}, false, {}}, std::move(then));
}

void SettlingEngine::settle() {
  // Called again from inside (an input's steps, or a request under way): the running pass goes on.
  if (phase_ == Phase::settling || reading()) return;
  phase_ = Phase::settling;
  while (!waiting_.empty()) {
    Waiting& head = waiting_.front();
    if (!head.cut) {
      Clock::time_point wakeAt{};
      std::vector<const HeardKey*> later;
      for (std::size_t i = 1; i < waiting_.size(); ++i) later.push_back(&waiting_[i].key);
      head.cut = cutFor(head.key, later, lastCut_, log_, timer_.now(), times_, &wakeAt);
      if (!head.cut) {
        timer_.wakeAt(wakeAt);
        break;
      }
      lastCut_ = std::max(lastCut_, *head.cut);
      applyUpTo(*head.cut);
    }
    // The kept text is checked before the key's steps run. An application that has handled the
    // next keys already while their announcements are still on their way fails the check; a few
    // milliseconds more let them in, where reading the whole text would fall further behind.
    bool checked = false;
    if (head.key.waits && keptElement_.handle && kept_.valid() &&
        head.key.application == keptElement_.application) {
      AXError rc = checkAhead(&checked);
      if (rc == kAXErrorSuccess && !checked && head.checks < kChecksBeforeReading) {
        ++head.checks;
        timer_.wakeAt(timer_.now() + kCheckAgainAfter);
        break;
      }
    }
    std::function<void()> then = std::move(head.then);
    waiting_.pop_front();
    phase_ = checked ? Phase::readingChecked : Phase::reading;
    handedOut_ = false;
    then();
    phase_ = Phase::settling;
    // What the steps were handed is watched until the next key; it is what announcements taken
    // in after the cut (or after a whole read) are measured against.
    if (handedOut_ && lateHandler_ && kept_.valid() && kept_.selectionKnown()) {
      watch_ = Watch{std::max(applied_, keptFrom_), kept_.selectionStart()};
    }
  }
  // Taking in what is left may find a late change, which then waits in turn.
  if (waiting_.empty()) applyUpTo(log_.end());
  phase_ = waiting_.empty() ? Phase::idle : Phase::waiting;
}

bool SettlingEngine::isLateChange(std::uint64_t seq, const Announcement& a) const {
  return watch_ && waiting_.empty() && seq >= watch_->from &&
         (a.kind == Kind::insert || a.kind == Kind::remove) && a.offset < watch_->start;
}

void SettlingEngine::applyUpTo(std::uint64_t cut) {
  for (std::uint64_t seq = std::max(applied_, log_.first()); seq < cut; ++seq) {
    const Announcement& a = log_.at(seq);
    if (seq < keptFrom_ || !kept_.valid() || !isKept(a.application, a.path)) continue;
    if (isLateChange(seq, a)) {
      // The change and what follows it are read once it has settled, by the rules of a key that
      // begins with it (input_settling.h).
      watch_.reset();
      HeardKey change{a.arrived, seq, a.application, true, {}};
      change.lateChange = true;
      waiting_.push_back({std::move(change), lateHandler_, std::nullopt, 0});
      if (phase_ == Phase::idle) phase_ = Phase::waiting;
      timer_.wakeAt(timer_.now());
      cut = seq;
      break;
    }
    applyTo(kept_, a);
  }
  applied_ = std::max(applied_, cut);
  // What came after the last input's cut stays a while, for a key heard late to claim (see
  // cutFor); beyond that it is nobody's.
  const Clock::time_point old = timer_.now() - kClaimable;
  while (lastCut_ < applied_ && log_.at(lastCut_).arrived < old) ++lastCut_;
  log_.dropBefore(std::min(applied_, lastCut_));
}

AXError SettlingEngine::keptText(const TextElement& element, const atspi_text::KeptText** out) {
  *out = nullptr;
  if (element.application.empty() || element.path.empty()) return kAXErrorSuccess;
  // A read outside an input's own turn asks the plain way and leaves the kept text alone. While
  // input waits it would take in changes that belong to the keys still waiting; and between keys
  // nothing settles the announcements first, so one that was sent before the reply to a whole
  // read but taken in after it would be counted twice (seen: a text set from outside, then read
  // back, came back doubled).
  if (!reading()) return kAXErrorSuccess;
  const bool same = kept_.valid() && isKept(element.application, element.path);
  if (same && phase_ == Phase::readingChecked) {
    handedOut_ = true;
    *out = &kept_;
    return kAXErrorSuccess;
  }
  if (same) {
    bool holds = false;
    if (AXError rc = checkAhead(&holds)) return rc;
    if (holds) {
      phase_ = Phase::readingChecked;
      handedOut_ = true;
      *out = &kept_;
      return kAXErrorSuccess;
    }
  }
  bool kept = false;
  if (AXError rc = readWhole(element, &kept)) return rc;
  if (kept) {
    phase_ = Phase::readingChecked;
    handedOut_ = true;
    *out = &kept_;
  }
  return kAXErrorSuccess;
}

// The application may have announced changes past the input already; then its present state is
// checked against the kept text with those changes taken into a copy of it.
AXError SettlingEngine::checkAhead(bool* holds) {
  *holds = false;
  std::optional<atspi_text::KeptText> ahead;
  for (std::uint64_t seq = std::max({applied_, keptFrom_, log_.first()}); seq < log_.end(); ++seq) {
    const Announcement& a = log_.at(seq);
    if (!isKept(a.application, a.path)) continue;
    if (!ahead) ahead.emplace(kept_);
    applyTo(*ahead, a);
  }
  if (!ahead) return check(kept_, holds);
  // The kept text must know its selection itself: the one read now may be a later one.
  if (!kept_.selectionKnown() || !ahead->valid()) return kAXErrorSuccess;
  return check(*ahead, holds);
}

// The cheap check: the character count, the caret and the few characters around it against what
// is kept, and the selection when an announcement said it changed (it is then read).
AXError SettlingEngine::check(atspi_text::KeptText& kept, bool* same) {
  *same = false;
  const TextElement& element = keptElement_;
  std::int64_t count = 0;
  if (AXError rc = requests_.readCharacterCount(element, &count)) return rc;
  if (count != kept.count()) return kAXErrorSuccess;
  std::int64_t caret = 0, start = 0, end = 0;
  if (kept.selectionKnown()) {
    if (AXError rc = requests_.readCaret(element, &caret)) return rc;
  } else if (AXError rc = requests_.readSelection(element, &start, &end, &caret)) {
    return rc;
  }
  if (caret != kept.caret()) return kAXErrorSuccess;
  std::int64_t from = std::max<std::int64_t>(0, caret - kCheckedRun);
  std::int64_t to = std::min(count, caret + kCheckedRun);
  std::u16string run;
  if (AXError rc = requests_.readText(element, from, to, &run)) return rc;
  if (run != kept.run(from, to)) return kAXErrorSuccess;
  if (!kept.selectionKnown() && !kept.setSelection(start, end)) return kAXErrorSuccess;
  *same = true;
  return kAXErrorSuccess;
}

// The whole text with its count, caret and selection, kept when they fit together.
AXError SettlingEngine::readWhole(const TextElement& element, bool* kept) {
  *kept = false;
  kept_.drop();
  std::uint64_t before = 0;
  for (int attempt = 0; attempt < 2 && !*kept; ++attempt) {
    // What was announced before the text is asked for is in it; what comes while a long text is
    // on its way came after the application handed it over, and is taken in on top of it.
    requests_.takeInArrived();
    before = log_.end();
    std::u16string whole;
    if (AXError rc = requests_.readWholeText(element, &whole)) return rc;
    std::int64_t count = 0;
    if (AXError rc = requests_.readCharacterCount(element, &count)) return rc;
    std::int64_t start = 0, end = 0, caret = 0;
    if (AXError rc = requests_.readSelection(element, &start, &end, &caret)) return rc;
    // Typed into fast, a long text changes while it is read: the second time it is kept as read.
    *kept = attempt == 0 ? kept_.reset(std::move(whole), count, caret, start, end)
                         : kept_.resetAsRead(std::move(whole), caret, start, end);
  }
  if (*kept) {
    keptElement_ = element;
    keptFrom_ = before;
  }
  return kAXErrorSuccess;
}

}  // namespace atspi_input
