// SPDX-License-Identifier: GPL-3.0-or-later
// Owners for what libatspi and libdbus hand out, beside GLib's own (foundation/glib_owners.h):
// libatspi's arrays and events, D-Bus messages, pending calls and connections. Each releases what
// it holds the one way its library asks for, so the backend releases nothing by hand.
#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "foundation/glib_owners.h"
#include "foundation/unique_fd.h"

namespace atspi_backend {

using glib::attach;
using glib::attached;
using glib::detach;
using glib::GCharPtr;
using glib::GErrorPtr;
using glib::GFreePtr;
using glib::GRef;

using Object = GRef<AtspiAccessible>;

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
