// SPDX-License-Identifier: GPL-3.0-or-later
// Key presses read once the focused application has taken them in: the applications' text,
// caret, selection and focus announcements as they arrive on the bus, and the input heard, handed
// to the settling engine (settling_engine.h), whose requests are answered here over libatspi.
#include <algorithm>
#include <cstring>

#include "desktop/linux/atspi/atspi_desktop_p.h"
#include "foundation/ustring.h"

namespace atspi_backend {

namespace {

using atspi_input::Announcement;
using atspi_input::Kind;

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
  if (a.kind == Kind::focus) ++focusGains_;
  engine_.announced(std::move(a));
}

void AtspiDesktop::afterKeyPress(const std::u16string& characters, std::function<void()> then) {
  if (!options_.followAnnouncements || !ready()) {
    afterPendingInput(std::move(then));
    return;
  }
  // What arrived before the key is logged before it (a key heard late still claims its own text).
  apps_.pumpBus();
  atspi_input::HeardKey key{
      Clock::now(), engine_.logEnd(), {}, !characters.empty(), atspi_input::typedText(characters)};
  // Only a text element announces what a key did to it; any other element is read at once.
  Object focused;
  InfoRef info;
  const char* application = nullptr;
  if (key.waits && focusedElement(nullptr, &focused) == kAXErrorSuccess &&
      infoOf(focused.get(), &info) == kAXErrorSuccess && info->text &&
      (application = busNameOf(focused.get()))) {
    key.application = application;
    // The key's steps ask for the focused element again; what was found now answers them unless
    // the focus has moved since. Not when a focus gain has arrived that the focus events have not
    // brought yet: the answer may be the element that lost the focus.
    if (focusGainsFollowed_ == focusGains_) {
      KeyFocus found{focused, application, focusGains_, apps_.changes(application), text_.seq};
      then = [this, found = std::move(found), then = std::move(then)] {
        readingFocus_ = found;
        then();
        readingFocus_.reset();
      };
    }
  } else {
    key.waits = false;
  }
  engine_.heard(std::move(key), std::move(then));
}

bool AtspiDesktop::keyFocusStands(Object* out) {
  if (!readingFocus_) return false;
  apps_.pumpBus();
  const KeyFocus& found = *readingFocus_;
  // A focus gain anywhere, a change of focus or structure in the element's application, or text
  // announced by another element (some toolkits make a text element per paragraph) may each
  // have moved it.
  if (focusGains_ != found.focusGains ||
      apps_.changes(found.application.c_str()) != found.changes) {
    return false;
  }
  if (text_.seq != found.textSeq && text_.obj.get() != found.obj.get()) return false;
  if (apps_.usable(found.obj.get()) != kAXErrorSuccess) return false;
  *out = found.obj;
  return true;
}

void AtspiDesktop::afterPendingInput(std::function<void()> then) {
  engine_.otherInput(std::move(then));
}

void AtspiDesktop::whenTextChangesLate(std::function<void()> handler) {
  // Reading every key at once, nothing is kept to tell a late change by.
  if (options_.followAnnouncements) engine_.whenChangedLate(std::move(handler));
}

void AtspiDesktop::wakeAt(Clock::time_point when) {
  if (wakeSource_) g_source_remove(wakeSource_);
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
  wakeSource_ = g_timeout_add(
      static_cast<guint>(std::max<std::int64_t>(0, wait.count())),
      [](gpointer self) -> gboolean {
        auto* desktop = static_cast<AtspiDesktop*>(self);
        desktop->wakeSource_ = 0;
        desktop->engine_.wake();
        return G_SOURCE_REMOVE;
      },
      this);
}

atspi_input::TextElement AtspiDesktop::textElement(AtspiAccessible* obj) {
  const char* application = busNameOf(obj);
  const char* path = pathOf(obj);
  if (!application || !path) return {};
  return {application, path,
          std::shared_ptr<void>(g_object_ref(obj), [](void* o) { g_object_unref(o); })};
}

namespace {

AtspiAccessible* objectOf(const atspi_input::TextElement& element) {
  return static_cast<AtspiAccessible*>(element.handle.get());
}

}  // namespace

AXError AtspiDesktop::readWholeText(const atspi_input::TextElement& element, std::u16string* out) {
  return wholeText(objectOf(element), out);
}

AXError AtspiDesktop::readCharacterCount(const atspi_input::TextElement& element,
                                         std::int64_t* out) {
  gint count = 0;
  AXError rc = characterCountOf(objectOf(element), &count);
  *out = count;
  return rc;
}

AXError AtspiDesktop::readCaret(const atspi_input::TextElement& element, std::int64_t* out) {
  AtspiAccessible* obj = objectOf(element);
  gint caret = 0;
  AXError rc = request(obj, [&](GError** error) {
    caret = atspi_text_get_caret_offset(ATSPI_TEXT(obj), error);
    return true;
  });
  *out = caret;
  return rc;
}

AXError AtspiDesktop::readText(const atspi_input::TextElement& element, std::int64_t from,
                               std::int64_t to, std::u16string* out) {
  AtspiAccessible* obj = objectOf(element);
  GCharPtr run;
  if (AXError rc = string(
          obj,
          [&](GError** error) {
            return atspi_text_get_text(ATSPI_TEXT(obj), static_cast<gint>(from),
                                       static_cast<gint>(to), error);
          },
          &run)) {
    return rc;
  }
  *out = ustr::fromUtf8(run.get());
  return kAXErrorSuccess;
}

AXError AtspiDesktop::readSelection(const atspi_input::TextElement& element, std::int64_t* start,
                                    std::int64_t* end, std::int64_t* caret) {
  gint from = 0, to = 0, at = 0;
  AXError rc = selectionOf(objectOf(element), &from, &to, &at);
  *start = from;
  *end = to;
  *caret = at;
  return rc;
}

}  // namespace atspi_backend
