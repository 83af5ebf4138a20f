// SPDX-License-Identifier: GPL-3.0-or-later
// The engine that reads input once the focused application has taken it in: the log of the
// applications' announcements, the input waiting for its reading and where each one's reading
// falls in the log (input_settling.h), and the focused text element's text kept from the
// announcements (kept_text.h), checked with a few small requests and read whole when in doubt.
//
// It knows no bus. It is fed events (an announcement, a key heard, other input, the timer it asked
// for) and asks the application through TextRequests, which the AT-SPI backend answers over
// libatspi and the engine's tests from a text in memory; its clock and timer are SettlingTimer.
// What it decides comes out as the input's `then` run once the input has been taken in, and as
// the late-change handler. One thread: every call comes from the main loop, and a request may
// deliver announcements (announced()) before it returns.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "accessibility/ax.h"
#include "desktop/linux/atspi/input_settling.h"
#include "desktop/linux/atspi/kept_text.h"

namespace atspi_input {

// A text element as the engine knows it: its application's unique bus name and its object path,
// with the backend's own reference to it for the requests.
struct TextElement {
  std::string application;
  std::string path;
  std::shared_ptr<void> handle;
};

// What the engine asks of the application that holds a text element, in the toolkit's counting.
class TextRequests {
 public:
  virtual ~TextRequests() = default;
  // Takes in the announcements that have arrived so far (they come back through announced()).
  virtual void takeInArrived() = 0;
  virtual AXError readWholeText(const TextElement& element, std::u16string* out) = 0;
  virtual AXError readCharacterCount(const TextElement& element, std::int64_t* out) = 0;
  virtual AXError readCaret(const TextElement& element, std::int64_t* out) = 0;
  // The text between two offsets.
  virtual AXError readText(const TextElement& element, std::int64_t from, std::int64_t to,
                           std::u16string* out) = 0;
  // The selection [start, end), or the caret as an empty one, and the caret.
  virtual AXError readSelection(const TextElement& element, std::int64_t* start, std::int64_t* end,
                                std::int64_t* caret) = 0;
};

// The engine's clock and its one timer.
class SettlingTimer {
 public:
  virtual ~SettlingTimer() = default;
  virtual Clock::time_point now() = 0;
  // Asks for SettlingEngine::wake() at `when`, in place of any time asked for before.
  virtual void wakeAt(Clock::time_point when) = 0;
};

class SettlingEngine {
 public:
  enum class Phase {
    idle,            // no input waits: announcements go into the kept text as they arrive
    waiting,         // input waits for its reading, or for a check to be made again, on a timer
    settling,        // finding where the oldest input's reading falls and checking the kept text
    reading,         // the oldest input's steps run; its kept text is not yet checked for them
    readingChecked,  // the same, the kept text checked against the application (or read whole)
  };

  SettlingEngine(TextRequests& requests, SettlingTimer& timer, SettlingTimes times);
  SettlingEngine(const SettlingEngine&) = delete;
  SettlingEngine& operator=(const SettlingEngine&) = delete;

  Phase phase() const noexcept { return phase_; }
  bool reading() const noexcept {
    return phase_ == Phase::reading || phase_ == Phase::readingChecked;
  }
  // Where the log ends: the number of announcements ever logged.
  std::uint64_t logEnd() const noexcept { return log_.end(); }

  // Events.
  // An announcement as it arrived (`a.arrived` is now).
  void announced(Announcement a);
  // A key press as it was heard, `key.heardAt` being where the log ended then (logEnd()): `then`
  // runs once the application has taken it in, after every input heard before it, possibly
  // before this returns.
  void heard(HeardKey key, std::function<void()> then);
  // Other input (a mouse press): `then` runs after the input still waiting, at once when none.
  void otherInput(std::function<void()> then);
  // The time asked for with SettlingTimer::wakeAt has come (or passed).
  void wake() { settle(); }

  // A late change: the application changed the text that the last key's steps read, before the
  // start of the selection they read (where the caret was), after those steps had run and with no
  // key since (it corrected a word once the key's announcements had paused). A key's own change
  // that comes after its steps (the application took longer than the bound) lies at or after
  // the caret they read, typing or typing over a selection; a deletion before the caret
  // (BackSpace) is read as a late change and shows what the key left. `handler` runs for it as
  // for an input of its own, once the change has settled, so that it is judged when it is made
  // instead of at the next key, which may never come. Without a handler nothing is watched.
  void whenChangedLate(std::function<void()> handler) { lateHandler_ = std::move(handler); }

  // While an input's steps run: the kept text of the element, checked against its application
  // or read whole, or null when it cannot be kept (the element is then read the plain way).
  // Outside an input's steps always null: see the .cpp.
  AXError keptText(const TextElement& element, const atspi_text::KeptText** out);

 private:
  struct Waiting {
    HeardKey key;
    std::function<void()> then;
    std::optional<std::uint64_t> cut;  // once known
    int checks = 0;                    // checks of the kept text that failed so far
  };

  // What the last input's steps were handed of the kept text, while no input has come since.
  struct Watch {
    std::uint64_t from = 0;  // the announcements before this were in what they read
    std::int64_t start = 0;  // the start of the selection they read, in the toolkit's counting
  };

  void wait(HeardKey input, std::function<void()> then);
  void settle();
  // Takes the announcements before `cut` into the kept text; one that makes a late change stops
  // it there, and waits as an input of its own.
  void applyUpTo(std::uint64_t cut);
  bool isLateChange(std::uint64_t seq, const Announcement& a) const;
  bool isKept(const std::string& application, const std::string& path) const {
    return application == keptElement_.application && path == keptElement_.path;
  }
  // The check of the kept text, with the changes announced past the input taken in.
  AXError checkAhead(bool* holds);
  AXError check(atspi_text::KeptText& kept, bool* same);
  AXError readWhole(const TextElement& element, bool* kept);

  TextRequests& requests_;
  SettlingTimer& timer_;
  SettlingTimes times_;
  Phase phase_ = Phase::idle;
  AnnouncementLog log_;
  std::deque<Waiting> waiting_;
  std::uint64_t applied_ = 0;   // the announcements before this are in the kept text
  std::uint64_t lastCut_ = 0;   // the cut of the last input, or a later one
  std::uint64_t keptFrom_ = 0;  // a whole read took in the announcements before this
  atspi_text::KeptText kept_;
  TextElement keptElement_;
  bool handedOut_ = false;  // the running input's steps were handed the kept text
  std::optional<Watch> watch_;
  std::function<void()> lateHandler_;
};

}  // namespace atspi_input
