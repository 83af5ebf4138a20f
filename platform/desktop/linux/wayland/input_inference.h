// SPDX-License-Identifier: GPL-3.0-or-later
// Key presses and clicks told from the focused text element's own announcements, where no event
// of the input itself reaches a program outside the compositor.
//
// On Wayland the accessibility registry hears only the keys that a toolkit forwards to it (GTK 3,
// Qt, Gecko do; GTK 4 does not), and no toolkit forwards mouse buttons. What every toolkit does
// announce is what the input did to the focused text element: text inserted or removed, the caret
// moved, the selection changed. So:
//  - An application is known to forward its keys once one of its text changes follows a key that
//    the registry forwarded. Its keys are never inferred.
//  - In any other application, an insertion of one character into the focused element is a key
//    that typed it (Return for a line feed). A removal is a Delete key, unless an insertion follows
//    within `quiet`: then the two are one replacement, which is a key typing over a selection when
//    one character is inserted, and the application's own doing (a correction, a paste) otherwise.
//  - A caret move or selection change in the focused element is a click there when no forwarded
//    key came within `keyWindow` before it and no text change of the element explains it: keys
//    move the caret too, but an inferred key always with a text change of its own, and a click
//    moves nothing else. A caret move is explained when it lands where the text changes since the
//    last caret move put the caret (typing moves it past the new text, a removal before it moves
//    it back); where the toolkit tells no offsets, and for selections, a text change within
//    `quiet` before it explains it. One click is inferred per burst of such announcements. A click
//    that moves nothing is not seen at all, and in an application that forwards no keys an arrow
//    key looks like a click (which forgets what was recorded, as a click does).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wayland {

using Clock = std::chrono::steady_clock;

// One announcement of an application about one of its elements.
struct TextAnnouncement {
  enum class Kind { focus, insert, remove, caret, selection };
  Kind kind = Kind::caret;
  std::string application;  // the unique bus name of its sender
  std::string path;         // the element
  std::u16string text;      // insert, remove: the text, when the toolkit tells it
  Clock::time_point at;
  // In the toolkit's own units: insert, remove: where the change starts and how long it is;
  // caret: where the caret is now. Negative when not told.
  int offset = -1;
  int length = -1;
};

// What the announcements showed of the user's input.
struct InferredInput {
  enum class Kind { key, click };
  Kind kind = Kind::key;
  std::u16string characters;  // a key's characters
  std::string application;    // where it happened
  std::string path;
  friend bool operator==(const InferredInput&, const InferredInput&) = default;
};

class InputInference {
 public:
  struct Times {
    std::chrono::milliseconds quiet{10};
    std::chrono::milliseconds keyWindow{300};
  };
  InputInference() = default;
  explicit InputInference(Times times) : times_(times) {}

  // A key that a toolkit forwarded was heard.
  void heardKey(Clock::time_point at);
  // Takes in an announcement; what it showed at once.
  std::vector<InferredInput> take(const TextAnnouncement& announcement);
  // What waited for an insertion that did not come, as of `now`.
  std::vector<InferredInput> due(Clock::time_point now);
  // When due() has something to give, if ever.
  std::optional<Clock::time_point> nextDue() const;
  bool forwardsKeys(const std::string& application) const {
    return forwarding_.count(application) != 0;
  }

 private:
  bool focused(const TextAnnouncement& a) const {
    return a.application == focusApplication_ && a.path == focusPath_;
  }
  bool heardWithin(Clock::time_point at, std::chrono::milliseconds window) const;
  InferredInput key(std::u16string characters) const {
    return {InferredInput::Kind::key, std::move(characters), focusApplication_, focusPath_};
  }

  Times times_;
  std::string focusApplication_;
  std::string focusPath_;
  std::set<std::string> forwarding_;
  // The last key forwarded, until a text change claims it.
  std::optional<Clock::time_point> unclaimedKey_;
  std::optional<Clock::time_point> lastHeard_;   // the last key forwarded
  std::optional<Clock::time_point> lastChange_;  // of the focused element's text
  std::optional<Clock::time_point> lastClick_;   // the last caret announcement taken for a click
  std::optional<Clock::time_point> removalAt_;   // a removal waiting for an insertion
  // Where the focused element's caret is, from its last announced place and the text changes
  // since; negative when unknown.
  int expectedCaret_ = -1;
  bool changedSinceCaret_ = false;
};

}  // namespace wayland
