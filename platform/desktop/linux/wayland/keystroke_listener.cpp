// SPDX-License-Identifier: GPL-3.0-or-later
// The keystroke listener: a GDBus filter answers the registry's NotifyEvent calls on the worker
// thread and queues the keys for the main context.
#include "desktop/linux/wayland/keystroke_listener.h"

#include <gio/gio.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "foundation/log.h"

namespace wayland {
namespace {

constexpr char kRegistry[] = "org.a11y.atspi.Registry";
constexpr char kController[] = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr char kControllerInterface[] = "org.a11y.atspi.DeviceEventController";
constexpr char kListenerInterface[] = "org.a11y.atspi.DeviceEventListener";
constexpr char kListenerPath[] = "/org/deskcraft/input/keystrokes";
// The registry's numbering of event types: a key press.
constexpr guint32 kKeyPressed = 0;
constexpr guint32 kModifierMasks = 256;

}  // namespace

struct KeystrokeListener::State {
  GDBusConnection* connection = nullptr;
  guint filter = 0;
  Handler handler;
  std::mutex mutex;
  std::deque<ForwardedKey> arrived;  // guarded by mutex
  bool wakeQueued = false;           // guarded by mutex
  bool alive = true;                 // main thread only
  int registrations = 0;
  int refused = 0;

  void takeIn() {
    std::deque<ForwardedKey> keys;
    {
      std::lock_guard lock(mutex);
      keys.swap(arrived);
      wakeQueued = false;
    }
    for (const ForwardedKey& key : keys) {
      if (!alive) return;
      handler(key);
    }
  }
};

namespace {

using State = KeystrokeListener::State;

// The event's fields are (type, id, hardware code, modifiers, timestamp, string, is-text).
bool keyOf(GVariant* body, ForwardedKey* key) {
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("((uiuuisb))"))) return false;
  guint32 type = 0, hardware = 0, modifiers = 0;
  gint32 id = 0, timestamp = 0;
  const char* text = nullptr;
  gboolean isText = FALSE;
  g_variant_get(body, "((uiuui&sb))", &type, &id, &hardware, &modifiers, &timestamp, &text,
                &isText);
  if (type != kKeyPressed) return false;
  key->keysym = static_cast<std::uint32_t>(id);
  key->modifiers = modifiers;
  return true;
}

// On GDBus's worker thread.
GDBusMessage* filterMessage(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                            gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_interface(message), kListenerInterface) != 0 ||
      g_strcmp0(g_dbus_message_get_path(message), kListenerPath) != 0) {
    return message;
  }
  ForwardedKey key;
  key.at = std::chrono::steady_clock::now();
  const bool isKey = g_strcmp0(g_dbus_message_get_member(message), "NotifyEvent") == 0 &&
                     keyOf(g_dbus_message_get_body(message), &key);
  GDBusMessage* reply = g_dbus_message_new_method_reply(message);
  g_dbus_message_set_body(reply, g_variant_new("(b)", FALSE));
  g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(reply);
  g_object_unref(message);
  if (!isKey) return nullptr;
  // The state outlives the filter: the filter is removed before the state goes, and a wake-up
  // queued here holds its own reference.
  auto* state = static_cast<std::shared_ptr<State>*>(data);
  bool wake = false;
  {
    std::lock_guard lock((*state)->mutex);
    (*state)->arrived.push_back(key);
    wake = !(*state)->wakeQueued;
    (*state)->wakeQueued = true;
  }
  if (wake) {
    // Before the main loop's idle handlers, where libatspi hands out the announcements that the
    // key's application makes once it has the key.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_HIGH,
        [](gpointer held) -> gboolean {
          (*static_cast<std::shared_ptr<State>*>(held))->takeIn();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<State>(*state),
        [](gpointer held) { delete static_cast<std::shared_ptr<State>*>(held); });
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<KeystrokeListener> KeystrokeListener::start(const std::string& busAddress,
                                                            Handler handler, std::string* error) {
  GError* connectFailure = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      busAddress.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &connectFailure);
  if (!connection) {
    if (error) {
      *error = std::string("the accessibility bus cannot be reached: ") +
               (connectFailure ? connectFailure->message : "no reason given");
    }
    if (connectFailure) g_error_free(connectFailure);
    return nullptr;
  }
  std::unique_ptr<KeystrokeListener> listener(new KeystrokeListener());
  auto state = std::make_shared<State>();
  state->connection = connection;
  state->handler = std::move(handler);
  state->filter = g_dbus_connection_add_filter(
      connection, filterMessage, new std::shared_ptr<State>(state),
      [](gpointer held) { delete static_cast<std::shared_ptr<State>*>(held); });
  listener->state_ = state;
  // The registry answers false even where it delivers the keys afterwards (on Wayland, where it
  // cannot grab keys), so its answers are counted for the log and nothing more.
  for (guint32 mask = 0; mask < kModifierMasks; ++mask) {
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("a(iisi)"));
    g_dbus_connection_call(
        connection, kRegistry, kController, kControllerInterface, "RegisterKeystrokeListener",
        // The types go as a mask of event-type bits, although the registry's own description of
        // the method says an array: it refuses the array.
        g_variant_new("(oa(iisi)uu(bbb))", kListenerPath, &keys, mask, 1u << kKeyPressed, FALSE,
                      FALSE, FALSE),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer held) {
          std::unique_ptr<std::shared_ptr<State>> owner(static_cast<std::shared_ptr<State>*>(held));
          GError* failure = nullptr;
          GVariant* answer =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
          State& s = **owner;
          ++s.registrations;
          if (failure) {
            if (s.alive && ++s.refused == 1) {
              platformLog(std::string("the accessibility registry refused the keystroke "
                                      "listener: ") +
                          failure->message);
            }
            g_error_free(failure);
          }
          if (answer) g_variant_unref(answer);
        },
        new std::shared_ptr<State>(state));
  }
  return listener;
}

KeystrokeListener::~KeystrokeListener() {
  if (!state_) return;
  state_->alive = false;
  // The registry drops a listener whose connection goes: closing it is the deregistration.
  g_dbus_connection_remove_filter(state_->connection, state_->filter);
  g_dbus_connection_close_sync(state_->connection, nullptr, nullptr);
  g_object_unref(state_->connection);
  state_->connection = nullptr;
}

void KeystrokeListener::takeInArrivedKeys() {
  if (state_) state_->takeIn();
}

}  // namespace wayland
