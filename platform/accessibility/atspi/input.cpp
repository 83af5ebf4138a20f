// Key presses read once the focused application has taken them in: the log of the applications'
// text, caret, selection and focus announcements, the waiting key presses and their cuts in that
// log (input_settling.h), and the focused text element's text kept from the announcements,
// checked with a few small requests and read whole when in doubt.
#include <algorithm>
#include <cstring>
#include <optional>

#include "accessibility/atspi/atspi_desktop_p.h"
#include "accessibility/atspi/text_offsets.h"
#include "foundation/ustring.h"

namespace atspi_backend {

namespace {

using atspi_input::Announcement;
using atspi_input::Kind;

// The characters on each side of the caret that the check compares.
constexpr gint kCheckedRun = 8;
// How long an announcement that no waiting key took in may still be claimed by a key heard after
// it: longer than this program is normally kept from hearing a key, short enough that nothing
// typed a while ago is taken for the key's doing.
constexpr auto kClaimable = std::chrono::milliseconds(150);
// A failed check before a key's steps is made again this many times, this far apart.
constexpr int kChecksBeforeReading = 3;
constexpr auto kCheckAgainAfter = std::chrono::milliseconds(4);

bool is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// The kind, the two details and the string datum of an event signal ("siiv..."); false for
// another shape.
bool eventArguments(DBusMessage* message, const char** kind, dbus_int32_t* detail1,
                    dbus_int32_t* detail2, const char** datum) {
  DBusMessageIter args;
  if (!dbus_message_iter_init(message, &args) ||
      dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING) {
    return false;
  }
  dbus_message_iter_get_basic(&args, kind);
  if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_INT32) {
    return false;
  }
  dbus_message_iter_get_basic(&args, detail1);
  if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_INT32) {
    return false;
  }
  dbus_message_iter_get_basic(&args, detail2);
  *datum = "";
  if (dbus_message_iter_next(&args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
    DBusMessageIter variant;
    dbus_message_iter_recurse(&args, &variant);
    if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
      dbus_message_iter_get_basic(&variant, datum);
    }
  }
  return true;
}

}  // namespace

// Runs as the signals arrive, ahead of libatspi's own queue, so that the log keeps the order in
// which announcements and key presses reached this program.
DBusHandlerResult AtspiDesktop::announcementFilter(DBusConnection*, DBusMessage* message,
                                                   void* self) {
  if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL &&
      is(dbus_message_get_interface(message), "org.a11y.atspi.Event.Object")) {
    static_cast<AtspiDesktop*>(self)->noteAnnouncement(message);
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void AtspiDesktop::noteAnnouncement(DBusMessage* message) {
  const char* member = dbus_message_get_member(message);
  const char* sender = dbus_message_get_sender(message);
  const char* path = dbus_message_get_path(message);
  if (!member || !sender || !path) return;
  const char* kind = "";
  const char* datum = "";
  dbus_int32_t detail1 = 0;
  dbus_int32_t detail2 = 0;
  if (!eventArguments(message, &kind, &detail1, &detail2, &datum)) return;
  Announcement a;
  a.arrived = Clock::now();
  a.application = sender;
  a.path = path;
  if (is(member, "TextChanged") && g_str_has_prefix(kind, "insert")) {
    a.kind = Kind::insert;
  } else if (is(member, "TextChanged") && g_str_has_prefix(kind, "delete")) {
    a.kind = Kind::remove;
  } else if (is(member, "TextCaretMoved")) {
    a.kind = Kind::caret;
  } else if (is(member, "TextSelectionChanged")) {
    a.kind = Kind::selection;
  } else if (is(member, "StateChanged") && is(kind, "focused") && detail1 != 0) {
    a.kind = Kind::focus;
  } else {
    return;
  }
  a.offset = detail1;
  a.length = detail2;
  if (a.kind == Kind::insert || a.kind == Kind::remove) a.text = ustr::fromUtf8(datum);
  log_.push(std::move(a));
  // Nothing waits: the kept text follows at once. Otherwise the waiting input may be due now,
  // which is decided outside the bus's dispatch (requests may be under way).
  if (waiting_.empty() && !inInput_ && !settling_ && !readingWhole_) {
    applyUpTo(log_.end());
  } else {
    settleAt(Clock::now());
  }
}

void AtspiDesktop::afterKeyPress(const std::u16string& characters, std::function<void()> then) {
  if (!options_.followAnnouncements || !ready()) {
    afterPendingInput(std::move(then));
    return;
  }
  // What arrived before the key is logged before it (a key heard late still claims its own text).
  apps_.pumpBus();
  atspi_input::HeardKey key{
      Clock::now(), log_.end(), {}, !characters.empty(), atspi_input::typedText(characters)};
  // Only a text element announces what a key did to it; any other element is read at once.
  Object focused;
  InfoRef info;
  if (key.waits && focusedElement(nullptr, &focused) == kAXErrorSuccess &&
      infoOf(focused.get(), &info) == kAXErrorSuccess && info->text && busNameOf(focused.get())) {
    key.application = busNameOf(focused.get());
  } else {
    key.waits = false;
  }
  hear(std::move(key), std::move(then));
}

void AtspiDesktop::afterPendingInput(std::function<void()> then) {
  if (waiting_.empty() && !settling_ && !inInput_) {
    then();
    return;
  }
  hear(atspi_input::HeardKey{Clock::now(), log_.end(), {}, false, {}}, std::move(then));
}

void AtspiDesktop::hear(atspi_input::HeardKey key, std::function<void()> then) {
  waiting_.push_back({std::move(key), std::move(then), std::nullopt, 0});
  settle();
}

void AtspiDesktop::settle() {
  if (settling_ || inInput_) return;
  settling_ = true;
  const atspi_input::SettlingTimes times{options_.announcementsPause, options_.keyBound};
  while (!waiting_.empty()) {
    WaitingInput& head = waiting_.front();
    if (!head.cut) {
      Clock::time_point wakeAt{};
      std::vector<const atspi_input::HeardKey*> later;
      for (std::size_t i = 1; i < waiting_.size(); ++i) later.push_back(&waiting_[i].key);
      head.cut = atspi_input::cutFor(head.key, later, lastCut_, log_, Clock::now(), times, &wakeAt);
      if (!head.cut) {
        settleAt(wakeAt);
        break;
      }
      lastCut_ = std::max(lastCut_, *head.cut);
      applyUpTo(*head.cut);
    }
    // The kept text is checked before the key's steps run. An application that has handled the
    // next keys already while their announcements are still on their way fails the check; a few
    // milliseconds more let them in, where reading the whole text would fall further behind.
    bool checked = false;
    if (head.key.waits && keptObject_ && kept_.valid() &&
        head.key.application == keptApplication_) {
      inInput_ = true;
      AXError rc = checkKeptAhead(keptObject_.get(), &checked);
      inInput_ = false;
      if (rc == kAXErrorSuccess && !checked && head.checks < kChecksBeforeReading) {
        ++head.checks;
        settleAt(Clock::now() + kCheckAgainAfter);
        break;
      }
    }
    std::function<void()> then = std::move(head.then);
    waiting_.pop_front();
    inInput_ = true;
    checkedForInput_ = checked;
    then();
    inInput_ = false;
    checkedForInput_ = false;
  }
  if (waiting_.empty()) applyUpTo(log_.end());
  settling_ = false;
}

void AtspiDesktop::settleAt(Clock::time_point when) {
  if (settleSource_) g_source_remove(settleSource_);
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
  settleSource_ = g_timeout_add(
      static_cast<guint>(std::max<std::int64_t>(0, wait.count())),
      [](gpointer self) -> gboolean {
        auto* desktop = static_cast<AtspiDesktop*>(self);
        desktop->settleSource_ = 0;
        desktop->settle();
        return G_SOURCE_REMOVE;
      },
      this);
}

namespace {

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

void AtspiDesktop::applyUpTo(std::uint64_t cut) {
  for (std::uint64_t seq = std::max(applied_, log_.first()); seq < cut; ++seq) {
    const Announcement& a = log_.at(seq);
    if (seq >= keptFrom_ && kept_.valid() && a.application == keptApplication_ &&
        a.path == keptPath_) {
      applyTo(kept_, a);
    }
  }
  applied_ = std::max(applied_, cut);
  // What came after the last input's cut stays a while, for a key heard late to claim (see
  // cutFor); beyond that it is nobody's.
  const Clock::time_point old = Clock::now() - kClaimable;
  while (lastCut_ < applied_ && log_.at(lastCut_).arrived < old) ++lastCut_;
  log_.dropBefore(std::min(applied_, lastCut_));
}

AXError AtspiDesktop::keptTextOf(AtspiAccessible* obj, const atspi_text::KeptText** out) {
  *out = nullptr;
  const char* application = busNameOf(obj);
  const char* path = pathOf(obj);
  if (!application || !path) return kAXErrorSuccess;
  const bool same = kept_.valid() && keptApplication_ == application && keptPath_ == path;
  // A read outside an input's own turn asks the plain way and leaves the kept text alone. While
  // input waits it would take in changes that belong to the keys still waiting; and between keys
  // nothing settles the announcements first, so one that was sent before the reply to a whole
  // read but taken in after it would be counted twice (seen: a text set from outside, then read
  // back, came back doubled).
  if (!inInput_) return kAXErrorSuccess;
  if (same && inInput_ && checkedForInput_) {
    *out = &kept_;
    return kAXErrorSuccess;
  }
  if (same) {
    bool holds = false;
    if (AXError rc = checkKeptAhead(obj, &holds)) return rc;
    if (holds) {
      checkedForInput_ = inInput_;
      *out = &kept_;
      return kAXErrorSuccess;
    }
  }
  bool kept = false;
  if (AXError rc = readWhole(obj, &kept)) return rc;
  if (kept) {
    checkedForInput_ = inInput_;
    *out = &kept_;
  }
  return kAXErrorSuccess;
}

AXError AtspiDesktop::caretAndSelection(AtspiAccessible* obj, gint* caret, gint* start, gint* end) {
  if (AXError rc = caretOf(obj, caret)) return rc;
  return selectionOf(obj, *caret, start, end);
}

AXError AtspiDesktop::characterCountOf(AtspiAccessible* obj, gint* count) {
  return request(obj, [&](GError** error) {
    *count = atspi_text_get_character_count(ATSPI_TEXT(obj), error);
    return *count >= 0;
  });
}

AXError AtspiDesktop::caretOf(AtspiAccessible* obj, gint* caret) {
  return request(obj, [&](GError** error) {
    *caret = atspi_text_get_caret_offset(ATSPI_TEXT(obj), error);
    return true;
  });
}

AXError AtspiDesktop::selectionOf(AtspiAccessible* obj, gint caret, gint* start, gint* end) {
  AtspiText* text = ATSPI_TEXT(obj);
  gint selections = 0;
  if (AXError rc = request(obj, [&](GError** error) {
        selections = atspi_text_get_n_selections(text, error);
        return selections >= 0;
      })) {
    return rc;
  }
  *start = *end = caret;
  if (selections > 0) {
    GFreePtr<AtspiRange> range;
    if (AXError rc = request(obj, [&](GError** error) {
          range.reset(atspi_text_get_selection(text, 0, error));
          return range != nullptr;
        })) {
      return rc;
    }
    *start = std::min(range->start_offset, range->end_offset);
    *end = std::max(range->start_offset, range->end_offset);
  }
  return kAXErrorSuccess;
}

// The application may have announced changes past the input already; then its present state is
// checked against the kept text with those changes taken into a copy of it.
AXError AtspiDesktop::checkKeptAhead(AtspiAccessible* obj, bool* holds) {
  *holds = false;
  std::optional<atspi_text::KeptText> ahead;
  for (std::uint64_t seq = std::max({applied_, keptFrom_, log_.first()}); seq < log_.end(); ++seq) {
    const Announcement& a = log_.at(seq);
    if (a.application != keptApplication_ || a.path != keptPath_) continue;
    if (!ahead) ahead.emplace(kept_);
    applyTo(*ahead, a);
  }
  if (!ahead) return checkKept(obj, kept_, holds);
  // The kept text must know its selection itself: the one read now may be a later one.
  if (!kept_.selectionKnown() || !ahead->valid()) return kAXErrorSuccess;
  return checkKept(obj, *ahead, holds);
}

// The cheap check: the character count, the caret and the few characters around it against what
// is kept, and the selection when an announcement said it changed (it is then read).
AXError AtspiDesktop::checkKept(AtspiAccessible* obj, atspi_text::KeptText& kept, bool* same) {
  *same = false;
  AtspiText* text = ATSPI_TEXT(obj);
  gint count = 0;
  if (AXError rc = characterCountOf(obj, &count)) return rc;
  if (count != kept.count()) return kAXErrorSuccess;
  gint caret = 0;
  if (AXError rc = caretOf(obj, &caret)) return rc;
  if (caret != kept.caret()) return kAXErrorSuccess;
  gint from = std::max(0, caret - kCheckedRun);
  gint to = std::min(count, caret + kCheckedRun);
  GCharPtr run;
  if (AXError rc = string(
          obj, [&](GError** error) { return atspi_text_get_text(text, from, to, error); }, &run)) {
    return rc;
  }
  if (ustr::fromUtf8(run.get()) != kept.run(from, to)) return kAXErrorSuccess;
  if (!kept.selectionKnown()) {
    gint start = 0, end = 0;
    if (AXError rc = selectionOf(obj, caret, &start, &end)) return rc;
    if (!kept.setSelection(start, end)) return kAXErrorSuccess;
  }
  *same = true;
  return kAXErrorSuccess;
}

// The whole text with its count, caret and selection, kept when they fit together.
AXError AtspiDesktop::readWhole(AtspiAccessible* obj, bool* kept) {
  readingWhole_ = true;
  AXError rc = readWholeText(obj, kept);
  readingWhole_ = false;
  if (waiting_.empty() && !inInput_ && !settling_) applyUpTo(log_.end());
  return rc;
}

AXError AtspiDesktop::readWholeText(AtspiAccessible* obj, bool* kept) {
  *kept = false;
  kept_.drop();
  std::uint64_t before = 0;
  for (int attempt = 0; attempt < 2 && !*kept; ++attempt) {
    // What was announced before the text is asked for is in it; what comes while a long text is
    // on its way came after the application handed it over, and is taken in on top of it.
    apps_.pumpBus();
    before = log_.end();
    std::u16string whole;
    if (AXError rc = wholeText(obj, &whole)) return rc;
    gint count = 0;
    if (AXError rc = characterCountOf(obj, &count)) return rc;
    gint caret = 0, start = 0, end = 0;
    if (AXError rc = caretAndSelection(obj, &caret, &start, &end)) return rc;
    // Typed into fast, a long text changes while it is read: the second time it is kept as read.
    *kept = attempt == 0 ? kept_.reset(std::move(whole), count, caret, start, end)
                         : kept_.resetAsRead(std::move(whole), caret, start, end);
  }
  if (*kept) {
    keptApplication_ = busNameOf(obj);
    keptPath_ = pathOf(obj);
    keptObject_ = Object::share(obj);
    keptFrom_ = before;
  }
  return kAXErrorSuccess;
}

}  // namespace atspi_backend
