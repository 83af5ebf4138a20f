// Whether assistive access is on: the accessibility bus's status, asked on the session bus over a
// connection of our own.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "accessibility/atspi/atspi_desktop.h"
#include "accessibility/atspi/glib_handles.h"

namespace {

using atspi_backend::DBusErrorSlot;
using atspi_backend::DBusMessagePtr;
using atspi_backend::PrivateConnection;

// A private connection: the shared one of libdbus would end the process if the bus went away.
PrivateConnection openSessionBus() {
  std::string address;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
    address = env;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    if (!std::filesystem::exists(socket, ec)) return nullptr;
    address = "unix:path=" + socket.string();
  } else {
    return nullptr;  // and never start one (libdbus would try to, through X11)
  }
  DBusErrorSlot error;
  PrivateConnection connection(dbus_connection_open_private(address.c_str(), error.get()));
  if (!connection) return nullptr;
  dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
  if (!dbus_bus_register(connection.get(), error.get())) return nullptr;
  return connection;
}

}  // namespace

bool atspiAccessibilityEnabled() {
  PrivateConnection connection = openSessionBus();
  if (!connection) return false;
  DBusMessagePtr message(dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                      DBUS_INTERFACE_PROPERTIES, "Get"));
  const char* interface = "org.a11y.Status";
  const char* property = "IsEnabled";
  if (!message || !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &interface,
                                            DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID)) {
    return false;
  }
  DBusErrorSlot error;
  DBusMessagePtr reply(
      dbus_connection_send_with_reply_and_block(connection.get(), message.get(), 500, error.get()));
  if (!reply) return false;
  DBusMessageIter iter;
  DBusMessageIter variant;
  if (!dbus_message_iter_init(reply.get(), &iter) ||
      dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) {
    return false;
  }
  dbus_message_iter_recurse(&iter, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_BOOLEAN) return false;
  dbus_bool_t value = FALSE;
  dbus_message_iter_get_basic(&variant, &value);
  return value;
}
