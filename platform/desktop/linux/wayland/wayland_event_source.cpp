// SPDX-License-Identifier: GPL-3.0-or-later
// The Wayland event source: the keystroke listener (keystroke_listener.h), the text announcements
// the inference follows, and the queue that hands both to the monitors from the main loop.
#include "desktop/linux/wayland/wayland_event_source.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstring>
#include <deque>
#include <set>

#include "desktop/linux/atspi/atspi_desktop.h"
#include "desktop/linux/wayland/input_inference.h"
#include "desktop/linux/wayland/key_characters.h"
#include "desktop/linux/wayland/keystroke_listener.h"
#include "foundation/log.h"
#include "foundation/ustring.h"

namespace wayland {
namespace {

constexpr char kRegistryName[] = "org.a11y.atspi.Registry";

// The announcements followed: text and caret changes, focus, and new applications on the desktop.
constexpr const char* kEventTypes[] = {"object:text-changed", "object:text-caret-moved",
                                       "object:text-selection-changed",
                                       "object:state-changed:focused", "object:children-changed"};

template <class T>
struct Unref {
  void operator()(T* p) const noexcept {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, Unref<T>>;

const char* busNameOf(AtspiAccessible* obj) {
  if (!obj) return nullptr;
  AtspiApplication* app = ATSPI_OBJECT(obj)->app;
  return app && app->bus_name ? app->bus_name : nullptr;
}

// Whether the key or click went to one of this program's own windows: Wayland gives a client
// the keyboard focus only while one of its windows has it.
bool ownWindowFocused() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
         QGuiApplication::focusWindow() != nullptr;
}

// The accessibility bus's address, as the session bus's launcher tells it (or the variable that
// overrides it).
std::string accessibilityBusAddress(std::string* error) {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return address;
  GError* failure = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  std::string address;
  if (session) {
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &failure);
    if (reply) {
      const char* text = nullptr;
      g_variant_get(reply, "(&s)", &text);
      if (text) address = text;
      g_variant_unref(reply);
    }
    g_object_unref(session);
  }
  if (address.empty() && error) {
    *error = std::string("the accessibility bus's address is unknown: ") +
             (failure ? failure->message : "no address given");
  }
  if (failure) g_error_free(failure);
  return address;
}

}  // namespace

struct EventSource::Impl {
  std::unique_ptr<KeystrokeListener> keys;
  GObjectPtr<AtspiEventListener> announcements;
  InputInference inference;
  std::deque<InferredInput> queue;
  std::deque<GObjectPtr<AtspiAccessible>> toContact;
  std::set<std::string> contacted;  // unique bus names
  guint flushSource = 0;
  guint dueSource = 0;

  ~Impl();
  void onKey(const ForwardedKey& key);
  static void onAnnouncement(AtspiEvent* event, void* self);
  void note(const AtspiEvent& event);
  void push(std::vector<InferredInput> inputs);
  void scheduleFlush();
  void scheduleDue();
  void flush();
  void contact(AtspiAccessible* application);
  void contactEveryApplication();
};

EventSource::EventSource() = default;

EventSource::~EventSource() = default;

EventSource::Impl::~Impl() {
  if (flushSource) g_source_remove(flushSource);
  if (dueSource) g_source_remove(dueSource);
  if (announcements) {
    for (const char* type : kEventTypes) {
      atspi_event_listener_deregister(announcements.get(), type, nullptr);
    }
  }
}

bool EventSource::start(std::string* error) {
  if (impl_) return true;
  if (!QCoreApplication::instance()) {
    if (error) *error = "there is no application event loop to deliver the events on";
    return false;
  }
  // libatspi ends the process when it is used without a bus: nothing of it is called before.
  if (!atspi_get_a11y_bus()) {
    if (error) {
      *error =
          "the desktop's accessibility service is not running, and on this desktop it is the only "
          "way to hear typing";
    }
    return false;
  }
  std::string address = accessibilityBusAddress(error);
  if (address.empty()) return false;
  atspi_init();
  auto impl = std::make_unique<Impl>();
  Impl* p = impl.get();
  impl->keys = KeystrokeListener::start(
      address, [p](const ForwardedKey& key) { p->onKey(key); }, error);
  if (!impl->keys) return false;
  impl->announcements.reset(atspi_event_listener_new(&Impl::onAnnouncement, p, nullptr));
  for (const char* type : kEventTypes) {
    atspi_event_listener_register(impl->announcements.get(), type, nullptr);
  }
  impl_ = std::move(impl);
  p->contactEveryApplication();
  return true;
}

// On the main context, after the registry has had its answer.
void EventSource::Impl::onKey(const ForwardedKey& key) {
  if (ownWindowFocused()) return;
  if (auto characters = keyCharacters(key.keysym, key.modifiers)) {
    inference.heardKey(key.at);
    push({{InferredInput::Kind::key, std::move(*characters), {}, {}}});
  }
}

void EventSource::Impl::onAnnouncement(AtspiEvent* event, void* data) {
  static_cast<Impl*>(data)->note(*event);
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void EventSource::Impl::note(const AtspiEvent& event) {
  const char* application = busNameOf(event.source);
  const char* path = event.source ? ATSPI_OBJECT(event.source)->path : nullptr;
  if (!application || !path || !event.type) return;
  if (g_str_has_prefix(event.type, "object:children-changed:add")) {
    // An application that joined the desktop is contacted before anyone types in it.
    if (std::strcmp(application, kRegistryName) == 0 && G_VALUE_HOLDS_OBJECT(&event.any_data)) {
      if (auto* child = ATSPI_ACCESSIBLE(g_value_get_object(&event.any_data))) {
        toContact.emplace_back(ATSPI_ACCESSIBLE(g_object_ref(child)));
        scheduleFlush();
      }
    }
    return;
  }
  if (ownWindowFocused()) return;
  // A key that arrived before this announcement is the inference's to know first.
  keys->takeInArrivedKeys();
  TextAnnouncement a;
  a.application = application;
  a.path = path;
  a.at = Clock::now();
  using Kind = TextAnnouncement::Kind;
  if (g_str_has_prefix(event.type, "object:text-changed:insert")) {
    a.kind = Kind::insert;
  } else if (g_str_has_prefix(event.type, "object:text-changed:delete")) {
    a.kind = Kind::remove;
  } else if (g_str_has_prefix(event.type, "object:text-caret-moved")) {
    a.kind = Kind::caret;
  } else if (g_str_has_prefix(event.type, "object:text-selection-changed")) {
    a.kind = Kind::selection;
  } else if (g_str_has_prefix(event.type, "object:state-changed:focused") && event.detail1) {
    a.kind = Kind::focus;
  } else {
    return;
  }
  if (a.kind == Kind::insert || a.kind == Kind::remove) {
    a.offset = event.detail1;
    a.length = event.detail2;
  } else if (a.kind == Kind::caret) {
    a.offset = event.detail1;
  }
  if ((a.kind == Kind::insert || a.kind == Kind::remove) && G_VALUE_HOLDS_STRING(&event.any_data)) {
    const char* text = g_value_get_string(&event.any_data);
    if (text) a.text = ustr::fromUtf8(text);
  }
  // An application that was there before this source started, or that joined unseen, is
  // contacted when it first takes the focus.
  if (a.kind == Kind::focus && !contacted.count(application)) {
    AtspiApplication* owner = ATSPI_OBJECT(event.source)->app;
    if (owner && owner->root) {
      toContact.emplace_back(ATSPI_ACCESSIBLE(g_object_ref(owner->root)));
      scheduleFlush();
    }
  }
  push(inference.take(a));
  scheduleDue();
}

void EventSource::Impl::push(std::vector<InferredInput> inputs) {
  if (inputs.empty()) return;
  for (InferredInput& input : inputs) queue.push_back(std::move(input));
  scheduleFlush();
}

void EventSource::Impl::scheduleFlush() {
  if (flushSource) return;
  flushSource = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        self->flushSource = 0;
        self->flush();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void EventSource::Impl::scheduleDue() {
  if (dueSource) g_source_remove(dueSource);
  dueSource = 0;
  auto when = inference.nextDue();
  if (!when) return;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*when - Clock::now());
  dueSource = g_timeout_add(
      static_cast<guint>(std::max<std::int64_t>(0, wait.count())),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        self->dueSource = 0;
        self->push(self->inference.due(Clock::now()));
        self->scheduleDue();
        return G_SOURCE_REMOVE;
      },
      this);
}

// From the main loop, outside libatspi's handling: the monitors' handlers may ask the
// accessibility service what they like.
void EventSource::Impl::flush() {
  while (!toContact.empty()) {
    GObjectPtr<AtspiAccessible> application = std::move(toContact.front());
    toContact.pop_front();
    contact(application.get());
  }
  while (!queue.empty()) {
    InferredInput input = std::move(queue.front());
    queue.pop_front();
    if (input.kind == InferredInput::Kind::key) {
      global_events::dispatch(NSEvent::keyDown(std::move(input.characters)));
    } else {
      atspiNoteInferredClick(input.application, input.path);
      global_events::dispatch(NSEvent::mouseDown({}));
    }
  }
}

// The first request to an application opens libatspi's own connection to it and reads its cache;
// made now, it is not made while the application holds a key for the registry.
void EventSource::Impl::contact(AtspiAccessible* application) {
  if (const char* name = busNameOf(application)) {
    if (!contacted.insert(name).second) return;
  }
  GError* error = nullptr;
  atspi_accessible_get_role(application, &error);
  if (error) g_clear_error(&error);
  atspi_accessible_get_process_id(application, &error);
  if (error) g_clear_error(&error);
}

void EventSource::Impl::contactEveryApplication() {
  GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return;
  GError* error = nullptr;
  gint count = atspi_accessible_get_child_count(desktop.get(), &error);
  if (error) g_error_free(error);
  for (gint i = 0; i < count; ++i) {
    error = nullptr;
    GObjectPtr<AtspiAccessible> application(
        atspi_accessible_get_child_at_index(desktop.get(), i, &error));
    if (error) g_error_free(error);
    if (application) contact(application.get());
  }
}

}  // namespace wayland
