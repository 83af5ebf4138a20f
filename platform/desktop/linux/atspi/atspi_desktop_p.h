// SPDX-License-Identifier: GPL-3.0-or-later
// The AT-SPI2 backend's class, which spans the files of this folder by concern: the connection
// and the operations' common opening (atspi_desktop.cpp), reading elements (elements.cpp),
// attributes (attributes.cpp), text (text.cpp), actions (actions.cpp), focus (focus.cpp), the
// element at a point (hit_test.cpp), and input with the announcements that follow it (input.cpp,
// which feeds the settling engine of settling_engine.h and answers its requests). Private to
// those files.
#pragma once

#include <atspi/atspi.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/assistive_access.h"
#include "accessibility/ax.h"
#include "desktop/linux/atspi/applications.h"
#include "desktop/linux/atspi/atspi_desktop.h"
#include "desktop/linux/atspi/glib_handles.h"
#include "desktop/linux/atspi/roles.h"
#include "desktop/linux/atspi/settling_engine.h"
#include "desktop/linux/atspi/window_stack.h"

namespace atspi_backend {

// Bounds on walks over other programs' trees, so that a huge table cannot hold up the caller.
inline constexpr int kMaxChildren = 5000;
inline constexpr int kMaxSearchNodes = 2000;
inline constexpr int kMaxHitDepth = 64;
inline constexpr int kMaxWindowsPerApplication = 64;

inline bool contains(AtspiStateSet* states, AtspiStateType state) {
  return states && atspi_state_set_contains(states, state);
}

// What is kept of an element lives on its libatspi object, and goes with it.
struct KeptQuarks {
  GQuark info;    // what the element is (InfoRef)
  GQuark parent;  // Kept<Object>
  GQuark title;   // an application's title, Kept<CFTypeRef>
  GQuark focus;   // Kept<FocusState>
};
const KeptQuarks& quarks();

// An answer kept on an element's object for a while: valid while its application's count of the
// changes that could alter it stays the same, and for no longer than the backend's keep time.
template <class T>
struct Kept {
  T value;
  std::uint64_t generation = 0;
  Clock::time_point readAt{};
};

// The states that make an element the focused one.
struct FocusState {
  bool focused = false;
  bool editable = false;
};

class AtspiElement final : public AXUIElement {
 public:
  // A null object stands for the system-wide element.
  AtspiElement(std::shared_ptr<AccessibilityBackend> backend, AtspiAccessible* obj)
      : AXUIElement(std::move(backend)), obj_(Object::share(obj)) {}
  AtspiAccessible* object() const noexcept { return obj_.get(); }
  bool isSystemWide() const noexcept { return !obj_; }

  std::u16string description() const override;
  bool equals(const CFType& other) const noexcept override;

 private:
  Object obj_;
};

class AtspiDesktop final : public AccessibilityBackend,
                           public std::enable_shared_from_this<AtspiDesktop>,
                           private atspi_input::TextRequests,
                           private atspi_input::SettlingTimer {
 public:
  explicit AtspiDesktop(const AtspiBackendOptions& options)
      : options_(options),
        apps_(options.callTimeout),
        windows_(options.display),
        engine_(*this, *this, {options.announcementsPause, options.keyBound}) {}
  ~AtspiDesktop() override;

  bool apiEnabled() override { return assistive_access::enabledNow(); }
  AXUIElementRef createSystemWide() override {
    return std::make_shared<const AtspiElement>(shared_from_this(), nullptr);
  }
  AXError copyAttributeValue(const AXUIElement& e, const std::u16string& attribute,
                             CFTypeRef* value) override;
  AXError copyAttributeNames(const AXUIElement& e, CFArrayRef* names) override;
  AXError copyActionNames(const AXUIElement& e, CFArrayRef* names) override;
  AXError copyActionDescription(const AXUIElement& e, const std::u16string& action,
                                CFStringRef* description) override;
  AXError performAction(const AXUIElement& e, const std::u16string& action) override;
  AXError isAttributeSettable(const AXUIElement& e, const std::u16string& attribute,
                              bool* settable) override;
  AXError setAttributeValue(const AXUIElement& e, const std::u16string& attribute,
                            const CFTypeRef& value) override;
  AXError getAttributeValueCount(const AXUIElement& e, const std::u16string& attribute,
                                 CFIndex* count) override;
  AXError getPid(const AXUIElement& e, pid_t* pid) override;
  AXError copyElementAtPosition(const AXUIElement& e, float x, float y,
                                AXUIElementRef* element) override;
  void afterKeyPress(const std::u16string& characters, std::function<void()> then) override;
  void afterPendingInput(std::function<void()> then) override;
  void whenTextChangesLate(std::function<void()> handler) override;

 private:
  // The latest element that a focus event, or a text event, came from.
  struct Candidate {
    Object obj;
    std::uint64_t seq = 0;
  };
  // The element an operation is about.
  struct Target {
    AtspiAccessible* obj = nullptr;  // null for the system-wide element
    InfoRef info;                    // what the element is, when asked for
    bool systemWide() const noexcept { return obj == nullptr; }
  };

  // Connection and events.
  bool ready();
  static void onEvent(AtspiEvent* event, void* self);
  void pumpEvents();

  // The opening of every operation: the element is one of ours and the bus is there; unless
  // `readInfo` is false, what an element (not the system-wide one) is has been read.
  AXError resolve(const AXUIElement& e, Target* out, bool readInfo = true);
  // The same for an operation on an attribute, which the element must have.
  AXError resolveAttribute(const AXUIElement& e, const std::u16string& attribute, Target* out);

  // Reads.
  template <class F>
  AXError request(AtspiAccessible* obj, F&& f) {
    return apps_.request(obj, std::forward<F>(f));
  }
  AXError infoOf(AtspiAccessible* obj, InfoRef* out);
  AXError states(AtspiAccessible* obj, GRef<AtspiStateSet>* out);
  AXError children(AtspiAccessible* obj, std::vector<Object>* out);
  AXError parent(AtspiAccessible* obj, Object* out);
  AXError applicationOf(AtspiAccessible* obj, Object* out);
  AXError extents(AtspiAccessible* obj, GFreePtr<AtspiRect>* out);
  // A string that libatspi reads (a name, a description), or the read's failure.
  template <class F>
  AXError string(AtspiAccessible* obj, F&& read, GCharPtr* out);
  // The answer kept on the object under `quark` while it holds (see Applications::changes),
  // else the one `read(T*)` gives, which is kept from then on.
  template <class T, class F>
  AXError kept(AtspiAccessible* obj, GQuark quark, F&& read, const T** out);
  AXUIElementRef element(AtspiAccessible* obj) {
    return std::make_shared<const AtspiElement>(shared_from_this(), obj);
  }
  CFArrayRef elementArray(const std::vector<Object>& objects);

  // Attributes.
  AXError elementValue(AtspiAccessible* obj, const Info& info, const std::u16string& attribute,
                       CFTypeRef* value);
  AXError systemWideValue(const std::u16string& attribute, CFTypeRef* value);
  AXError applicationTitle(AtspiAccessible* obj, CFTypeRef* value);

  // Text.
  AXError wholeText(AtspiAccessible* obj, std::u16string* out);
  AXError characterCountOf(AtspiAccessible* obj, gint* count);
  // The selection [start, end), or the caret as an empty selection, in the toolkit's counting;
  // with `caret`, the caret too (else it is read only when nothing is selected).
  AXError selectionOf(AtspiAccessible* obj, gint* start, gint* end, gint* caret);
  // The same in UTF-16 units.
  AXError selectedRange(AtspiAccessible* obj, CFRange* out);
  // The text attributes' values; kAXErrorAttributeUnsupported for any other attribute.
  AXError textValue(AtspiAccessible* obj, const std::u16string& attribute, CFTypeRef* value);
  AXError setSelectedRange(AtspiAccessible* obj, const CFTypeRef& value);

  // Actions.
  AXError actionNames(AtspiAccessible* obj, const Info& info, std::vector<std::u16string>* out);
  // The element's object and the index of the named action among its actions.
  AXError findAction(const AXUIElement& e, const std::u16string& action, AtspiAccessible** obj,
                     gint* index);

  // Focus.
  AXError focusedElement(AtspiAccessible* withinApplication, Object* out);
  AXError searchFocus(AtspiAccessible* withinApplication, Object* out);
  AXError focusState(AtspiAccessible* obj, FocusState* out);
  Object findFocusedBelow(AtspiAccessible* root);
  // The element itself, or the closest text element it lies in.
  Object nearestText(Object element);

  // Input and the announcements that follow it (input.cpp).
  // The focused element found when the key being read was heard, and what tells that it has moved.
  struct KeyFocus {
    Object obj;
    std::string application;
    std::uint64_t focusGains = 0;
    std::uint64_t changes = 0;
    std::uint64_t textSeq = 0;
  };
  static DBusHandlerResult announcementFilter(DBusConnection*, DBusMessage* message, void* self);
  void noteAnnouncement(DBusMessage* message);
  // While a key's steps run: the focused element found when it was heard, if it still holds.
  bool keyFocusStands(Object* out);
  static atspi_input::TextElement textElement(AtspiAccessible* obj);
  // The engine's requests, answered over libatspi.
  void takeInArrived() override { apps_.pumpBus(); }
  AXError readWholeText(const atspi_input::TextElement& element, std::u16string* out) override;
  AXError readCharacterCount(const atspi_input::TextElement& element, std::int64_t* out) override;
  AXError readCaret(const atspi_input::TextElement& element, std::int64_t* out) override;
  AXError readText(const atspi_input::TextElement& element, std::int64_t from, std::int64_t to,
                   std::u16string* out) override;
  AXError readSelection(const atspi_input::TextElement& element, std::int64_t* start,
                        std::int64_t* end, std::int64_t* caret) override;
  // Its clock and timer, on the GLib main loop.
  Clock::time_point now() override { return Clock::now(); }
  void wakeAt(Clock::time_point when) override;

  // The element at a point.
  AXError windowAt(AtspiAccessible* application, int x, int y, const CGRect* frame, Object* out);
  Object descend(Object from, int x, int y);

  AtspiBackendOptions options_;
  bool initialized_ = false;
  Clock::time_point lastAttempt_{};
  Applications apps_;
  GRef<AtspiEventListener> listener_;
  Candidate focus_;
  Candidate text_;
  std::uint64_t eventSeq_ = 0;
  std::uint64_t roleGeneration_ = 0;
  atspi_x11::WindowStack windows_;

  DBusConnection* announcementBus_ = nullptr;
  atspi_input::SettlingEngine engine_;
  guint wakeSource_ = 0;
  std::uint64_t focusGains_ = 0;  // counted as the announcements arrive
  // focusGains_ when the focus events, which libatspi hands on later, last moved focus_.
  std::uint64_t focusGainsFollowed_ = 0;
  std::optional<KeyFocus> readingFocus_;
};

// A kept answer is looked at only after usable(): an application that has gone answers nothing,
// and the changes it announced before are taken in. The count of changes and the time of the read
// are taken before the request, so that a change announced while it was answered drops the answer.
template <class T, class F>
AXError AtspiDesktop::kept(AtspiAccessible* obj, GQuark quark, F&& read, const T** out) {
  std::uint64_t generation = apps_.changes(busNameOf(obj));
  auto* answer = attached<Kept<T>>(obj, quark);
  if (!answer || answer->generation != generation ||
      Clock::now() - answer->readAt >= options_.keepFor) {
    auto readAt = Clock::now();
    T value{};
    if (AXError rc = read(&value)) return rc;
    answer = attach(obj, quark, Kept<T>{std::move(value), generation, readAt});
  }
  *out = &answer->value;
  return kAXErrorSuccess;
}

template <class F>
AXError AtspiDesktop::string(AtspiAccessible* obj, F&& read, GCharPtr* out) {
  gchar* text = nullptr;
  AXError rc = request(obj, [&](GError** error) {
    text = read(error);
    return text != nullptr;
  });
  GCharPtr owned(text);
  if (rc == kAXErrorSuccess) *out = std::move(owned);
  return rc;
}

}  // namespace atspi_backend
