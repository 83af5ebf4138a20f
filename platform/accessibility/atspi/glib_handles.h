// Owners for what GLib, libatspi and libdbus hand out: object references, memory to be freed with
// g_free, arrays, errors, D-Bus messages, pending calls and connections, and file descriptors.
// Each releases what it holds the one way its library asks for, so the backend releases nothing
// by hand.
#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "foundation/unique_fd.h"

namespace atspi_backend {

// A reference on a GObject.
template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller already holds.
  static GRef adopt(T* p) {
    GRef r;
    r.p_ = p;
    return r;
  }
  // Takes a reference of its own.
  static GRef share(T* p) {
    if (p) g_object_ref(p);
    return adopt(p);
  }
  GRef(const GRef& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GRef(GRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  GRef& operator=(GRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GRef() {
    if (p_) g_object_unref(p_);
  }
  T* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
using Object = GRef<AtspiAccessible>;

struct GFreeDeleter {
  void operator()(void* p) const noexcept { g_free(p); }
};
// Memory that GLib hands over to be freed with g_free: strings, rectangles, ranges.
template <class T>
using GFreePtr = std::unique_ptr<T, GFreeDeleter>;
using GCharPtr = GFreePtr<char>;

struct GErrorDeleter {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// An array of strings, each of them the array's to free (libatspi's interface names).
struct StringArrayDeleter {
  void operator()(GArray* a) const noexcept {
    for (guint i = 0; i < a->len; ++i) g_free(g_array_index(a, gchar*, i));
    g_array_free(a, TRUE);
  }
};
using StringArray = std::unique_ptr<GArray, StringArrayDeleter>;

// An array of objects, each holding a reference that the array gives up.
struct ObjectArrayDeleter {
  void operator()(GArray* a) const noexcept {
    for (guint i = 0; i < a->len; ++i) g_object_unref(g_array_index(a, GObject*, i));
    g_array_free(a, TRUE);
  }
};
using ObjectArray = std::unique_ptr<GArray, ObjectArrayDeleter>;

// An event handed to a listener, which is its to free.
struct EventDeleter {
  void operator()(AtspiEvent* e) const noexcept { g_boxed_free(ATSPI_TYPE_EVENT, e); }
};
using EventPtr = std::unique_ptr<AtspiEvent, EventDeleter>;

// A value kept on an object for as long as the object lives, and deleted with it.
template <class T>
T* attach(gpointer object, GQuark quark, T value) {
  auto* kept = new T(std::move(value));
  g_object_set_qdata_full(G_OBJECT(object), quark, kept,
                          [](gpointer p) { delete static_cast<T*>(p); });
  return kept;
}
template <class T>
T* attached(gpointer object, GQuark quark) {
  return static_cast<T*>(g_object_get_qdata(G_OBJECT(object), quark));
}
inline void detach(gpointer object, GQuark quark) {
  g_object_set_qdata(G_OBJECT(object), quark, nullptr);
}

struct DBusMessageDeleter {
  void operator()(DBusMessage* m) const noexcept { dbus_message_unref(m); }
};
using DBusMessagePtr = std::unique_ptr<DBusMessage, DBusMessageDeleter>;

// A connection of our own (dbus_connection_open_private), closed when let go.
struct PrivateConnectionDeleter {
  void operator()(DBusConnection* c) const noexcept {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
using PrivateConnection = std::unique_ptr<DBusConnection, PrivateConnectionDeleter>;

class DBusErrorSlot {
 public:
  DBusErrorSlot() { dbus_error_init(&error_); }
  DBusErrorSlot(const DBusErrorSlot&) = delete;
  DBusErrorSlot& operator=(const DBusErrorSlot&) = delete;
  ~DBusErrorSlot() { dbus_error_free(&error_); }
  DBusError* get() noexcept { return &error_; }

 private:
  DBusError error_;
};

// A request sent with a reply expected; one let go before its answer is cancelled.
class PendingCall {
 public:
  PendingCall() = default;
  explicit PendingCall(DBusPendingCall* call) : call_(call) {}
  PendingCall(PendingCall&& o) noexcept : call_(std::exchange(o.call_, nullptr)) {}
  PendingCall& operator=(PendingCall o) noexcept {
    std::swap(call_, o.call_);
    return *this;
  }
  ~PendingCall() {
    if (call_) {
      dbus_pending_call_cancel(call_);
      dbus_pending_call_unref(call_);
    }
  }
  explicit operator bool() const noexcept { return call_ != nullptr; }
  bool completed() const { return call_ && dbus_pending_call_get_completed(call_); }
  // The answer of a completed call, which is then done with.
  DBusMessagePtr takeReply() {
    DBusMessagePtr reply(dbus_pending_call_steal_reply(call_));
    dbus_pending_call_unref(std::exchange(call_, nullptr));
    return reply;
  }

 private:
  DBusPendingCall* call_ = nullptr;
};

}  // namespace atspi_backend
