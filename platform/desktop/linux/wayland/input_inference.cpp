// SPDX-License-Identifier: GPL-3.0-or-later
// The rules by which announcements stand for input (see the header).
#include "desktop/linux/wayland/input_inference.h"

namespace wayland {
namespace {

// One character as the user types it: one code point (a pair of surrogates counts as one).
bool oneCharacter(const std::u16string& text) {
  if (text.size() == 1) return text[0] < 0xD800 || text[0] > 0xDFFF;
  return text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 &&
         text[1] <= 0xDFFF;
}

// The characters of the key that typed a character: Return types a line feed.
std::u16string typedBy(const std::u16string& text) { return text == u"\n" ? u"\r" : text; }

constexpr char16_t kDeleteCharacter[] = u"\u007F";

}  // namespace

void InputInference::heardKey(Clock::time_point at) {
  unclaimedKey_ = at;
  lastHeard_ = at;
}

bool InputInference::heardWithin(Clock::time_point at, std::chrono::milliseconds window) const {
  return lastHeard_ && at - *lastHeard_ < window;
}

std::vector<InferredInput> InputInference::take(const TextAnnouncement& a) {
  using Kind = TextAnnouncement::Kind;
  std::vector<InferredInput> out = due(a.at);
  if (a.kind == Kind::focus) {
    focusApplication_ = a.application;
    focusPath_ = a.path;
    removalAt_.reset();
    // A key heard before the focus moved belongs to the application it left.
    unclaimedKey_.reset();
    expectedCaret_ = -1;
    changedSinceCaret_ = false;
    return out;
  }
  if (!focused(a)) return out;
  if (a.kind == Kind::caret || a.kind == Kind::selection) {
    // An inferred key moves the caret with its own text change; only a forwarded key moves it
    // alone (an arrow), and an arrow where keys are not forwarded cannot be told from a click.
    const bool keyed = heardWithin(a.at, times_.keyWindow);
    bool changed = lastChange_ && a.at - *lastChange_ < times_.quiet;
    if (a.kind == Kind::caret && a.offset >= 0) {
      // Where offsets are told they decide, whatever the times: announcements that waited in a
      // busy moment come close together however far apart their causes were.
      changed = changedSinceCaret_ && (expectedCaret_ < 0 || a.offset == expectedCaret_);
      expectedCaret_ = a.offset;
      changedSinceCaret_ = false;
    }
    const bool sameClick = lastClick_ && a.at - *lastClick_ < times_.quiet;
    if (!keyed && !changed && !removalAt_ && !sameClick) {
      out.push_back({InferredInput::Kind::click, {}, a.application, a.path});
    }
    if (!keyed && !changed) lastClick_ = a.at;
    return out;
  }
  // A text change, and where it puts the caret.
  lastChange_ = a.at;
  changedSinceCaret_ = true;
  if (a.offset < 0 || a.length < 0 || expectedCaret_ < 0) {
    expectedCaret_ = -1;
  } else if (a.kind == Kind::insert && expectedCaret_ >= a.offset) {
    expectedCaret_ += a.length;
  } else if (a.kind == Kind::remove && expectedCaret_ >= a.offset + a.length) {
    expectedCaret_ -= a.length;
  } else if (a.kind == Kind::remove && expectedCaret_ > a.offset) {
    expectedCaret_ = a.offset;
  }
  if (unclaimedKey_ && a.at - *unclaimedKey_ < times_.keyWindow) {
    forwarding_.insert(a.application);
    unclaimedKey_.reset();
    removalAt_.reset();
    return out;
  }
  if (forwarding_.count(a.application)) return out;
  if (a.kind == Kind::remove) {
    // The first removal of a replacement decides; a second one before an insertion is the
    // application's own.
    if (!removalAt_) removalAt_ = a.at;
    return out;
  }
  removalAt_.reset();
  if (oneCharacter(a.text) || a.text == u"\n") {
    out.push_back(key(typedBy(a.text)));
  }
  return out;
}

std::vector<InferredInput> InputInference::due(Clock::time_point now) {
  std::vector<InferredInput> out;
  if (removalAt_ && now - *removalAt_ >= times_.quiet) {
    removalAt_.reset();
    out.push_back(key(kDeleteCharacter));
  }
  return out;
}

std::optional<Clock::time_point> InputInference::nextDue() const {
  if (!removalAt_) return std::nullopt;
  return *removalAt_ + times_.quiet;
}

}  // namespace wayland
