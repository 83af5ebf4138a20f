// SPDX-License-Identifier: GPL-3.0-or-later
// The applications on the accessibility bus: the bus filter that sees exits and announced changes
// as they arrive, and the rules for an application that hangs or has gone.
#include "desktop/linux/atspi/applications.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace atspi_backend {

namespace {

constexpr char kObjectEvents[] = "org.a11y.atspi.Event.Object";
constexpr char kWindowEvents[] = "org.a11y.atspi.Event.Window";

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// libatspi's own domain (not in its public headers) and the codes it sets.
GQuark libatspiDomain() { return g_quark_from_static_string("atspi_error"); }
constexpr gint kLibatspiApplicationGone = 0;
constexpr gint kLibatspiIpc = 1;

// An application's D-Bus error reaches us only as its message, inside libatspi's IPC error: the
// words the toolkits use for an object they no longer have are all there is to go by.
bool namesVanishedObject(const char* message) {
  return message &&
         (std::strstr(message, "defunct") || std::strstr(message, "nknown object") ||
          std::strstr(message, "UnknownObject") || std::strstr(message, "no longer exists"));
}

}  // namespace

GQuark errorDomain() { return g_quark_from_static_string("deskcraft-atspi"); }

AXError errorResult(const GError* error) {
  if (!error) return kAXErrorFailure;
  if (error->domain == errorDomain()) {
    return error->code == kErrorDefunct ? kAXErrorInvalidUIElement : kAXErrorFailure;
  }
  if (error->domain == libatspiDomain()) {
    if (error->code == kLibatspiApplicationGone) return kAXErrorInvalidUIElement;
    if (error->code != kLibatspiIpc) return kAXErrorFailure;
  }
  return namesVanishedObject(error->message) ? kAXErrorInvalidUIElement : kAXErrorFailure;
}

Applications::~Applications() {
  if (bus_) dbus_connection_remove_filter(bus_, &Applications::filter, this);
}

void Applications::attach(DBusConnection* bus) {
  // Our filter goes first, so that it sees application exits as they arrive (libatspi's own
  // filter keeps its events for later).
  dbus_connection_add_filter(bus, &Applications::filter, this, nullptr);
  bus_ = bus;
}

DBusHandlerResult Applications::filter(DBusConnection*, DBusMessage* message, void* data) {
  auto* self = static_cast<Applications*>(data);
  const char* interface = dbus_message_get_interface(message);
  if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL && interface &&
      (is(interface, kObjectEvents) || is(interface, kWindowEvents))) {
    // Taken here rather than from libatspi's event queue, which is emptied only later.
    self->noteChange(message);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                              &oldOwner, DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
        name[0] == ':' && newOwner[0] == '\0') {
      auto it = self->apps_.find(name);
      if (it != self->apps_.end()) self->markGone(it->second);
    }
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void Applications::noteChange(DBusMessage* message) {
  const char* sender = dbus_message_get_sender(message);
  const char* member = dbus_message_get_member(message);
  if (!sender || !member) return;
  auto it = apps_.find(sender);
  if (it == apps_.end()) return;  // nothing is kept for an application never asked
  const char* kind = "";
  DBusMessageIter args;
  if (dbus_message_iter_init(message, &args) &&
      dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
    dbus_message_iter_get_basic(&args, &kind);
  }
  if (is(member, "ChildrenChanged") || is(member, "Activate") || is(member, "Deactivate") ||
      (is(member, "StateChanged") &&
       (is(kind, "showing") || is(kind, "defunct") || is(kind, "focused") || is(kind, "active"))) ||
      (is(member, "PropertyChange") &&
       (is(kind, "accessible-parent") || is(kind, "accessible-name")))) {
    ++it->second.changes;
  }
}

void Applications::pumpBus() {
  if (!bus_ || dispatching_ || !dbus_connection_get_is_connected(bus_)) return;
  dispatching_ = true;
  dbus_connection_read_write(bus_, 0);
  while (dbus_connection_dispatch(bus_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  dispatching_ = false;
}

// One look at the bus and at the application's process, in one system call where nothing has
// arrived (this runs before every request and kept answer): what has arrived is taken in as
// pumpBus() does, and the answer is whether the process has ended.
bool Applications::look(const State& state) {
  int fd = -1;
  bool bus = bus_ && !dispatching_ && dbus_connection_get_is_connected(bus_) &&
             dbus_connection_get_unix_fd(bus_, &fd);
  pollfd fds[2] = {{bus ? fd : -1, POLLIN, 0}, {state.pidfd.get(), POLLIN, 0}};
  ::poll(fds, 2, 0);
  if (bus && (fds[0].revents != 0 ||
              dbus_connection_get_dispatch_status(bus_) != DBUS_DISPATCH_COMPLETE)) {
    pumpBus();
  }
  return fds[1].fd >= 0 && fds[1].revents != 0;
}

AXError Applications::usable(AtspiAccessible* obj) {
  const char* name = busNameOf(obj);
  if (!name) return kAXErrorInvalidUIElement;
  State& state = apps_[name];
  bool registry = is(name, kRegistryName);
  if (!registry) learnProcess(obj, state);
  bool ended = look(state);
  if (!registry && !alive(obj, state, ended)) return kAXErrorInvalidUIElement;
  if (state.hung && probeAnswered(name, state)) state.hung = false;
  if (state.gone) return kAXErrorInvalidUIElement;
  return state.hung ? kAXErrorCannotComplete : kAXErrorSuccess;
}

AXError Applications::failure(const char* busName, const GError* error, Clock::duration elapsed) {
  if (elapsed >= callTimeout_ * 3 / 4) {
    markHung(busName);
    return kAXErrorCannotComplete;
  }
  pumpBus();
  State& state = apps_[busName];
  if (!state.gone && !is(busName, kRegistryName) && bus_ &&
      !dbus_bus_name_has_owner(bus_, busName, nullptr)) {
    markGone(state);
  }
  if (state.gone) return kAXErrorInvalidUIElement;
  return errorResult(error);
}

// The probe is a request served where the application serves accessibility, not a D-Bus ping
// (which a toolkit may answer from another thread while its user-interface thread is stuck).
void Applications::markHung(const char* busName) {
  State& state = apps_[busName];
  state.hung = true;
  if (state.probe || !bus_) return;
  DBusMessagePtr message(
      dbus_message_new_method_call(busName, kRootPath, "org.a11y.atspi.Accessible", "GetRole"));
  if (!message) return;
  DBusPendingCall* pending = nullptr;
  if (dbus_connection_send_with_reply(bus_, message.get(), &pending, DBUS_TIMEOUT_USE_DEFAULT)) {
    state.probe = PendingCall(pending);
  }
}

bool Applications::probeAnswered(const char* busName, State& state) {
  if (!state.probe) {
    markHung(busName);
    return false;
  }
  if (!state.probe.completed()) return false;
  DBusMessagePtr reply = state.probe.takeReply();
  bool answered = true;
  if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
    const char* error = dbus_message_get_error_name(reply.get());
    if (error && is(error, DBUS_ERROR_NO_REPLY)) {
      answered = false;
      markHung(busName);  // still silent: ask again
    } else if (error &&
               (is(error, DBUS_ERROR_SERVICE_UNKNOWN) || is(error, DBUS_ERROR_NAME_HAS_NO_OWNER))) {
      markGone(state);
    }
  }
  return answered;
}

bool Applications::isOwnProcess(AtspiAccessible* obj) {
  const char* name = busNameOf(obj);
  if (!name) return false;
  State& state = apps_[name];
  return learnProcess(obj, state) && state.pid == ::getpid();
}

// The process behind an application's bus name, asked of the bus once, and a handle on it that
// tells when it ends.
bool Applications::learnProcess(AtspiAccessible* obj, State& state) {
  if (state.pid != 0) return true;
  if (state.gone) return false;
  GError* raw = nullptr;
  guint pid = atspi_accessible_get_process_id(obj, &raw);
  if (GErrorPtr error{raw}) {
    // The bus knows no process for the name: the application has gone.
    markGone(state);
    return false;
  }
  state.pid = static_cast<pid_t>(pid);
  state.pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, state.pid, 0)));
  return true;
}

// Whether the application is still there. libatspi answers some requests to an application that
// has gone with empty values and no error (over its direct connection to the application), and
// the bus reports an exit only a moment later: the process handle settles it at once.
bool Applications::alive(AtspiAccessible* obj, State& state, std::optional<bool> ended) {
  if (state.gone) return false;
  AtspiApplication* application = ATSPI_OBJECT(obj)->app;
  bool up = application && application->bus;
  if (up && application->bus != bus_) up = dbus_connection_get_is_connected(application->bus);
  if (up && ended) {
    up = !*ended;
  } else if (up && state.pidfd.get() >= 0) {
    pollfd fd{state.pidfd.get(), POLLIN, 0};
    up = ::poll(&fd, 1, 0) == 0;
  }
  if (!up) markGone(state);
  return up;
}

void Applications::markGone(State& state) {
  state.gone = true;
  state.pidfd.reset();
}

AXError Applications::processOf(AtspiAccessible* obj, pid_t* pid) {
  const char* name = busNameOf(obj);
  if (!name) return kAXErrorInvalidUIElement;
  pumpBus();
  State& state = apps_[name];
  if (!learnProcess(obj, state) || !alive(obj, state)) return kAXErrorInvalidUIElement;
  *pid = state.pid;
  return kAXErrorSuccess;
}

const std::string* Applications::identity(
    AtspiAccessible* obj, std::uint32_t focused,
    const std::function<std::optional<std::string>(pid_t, std::uint32_t)>& find) {
  const char* name = busNameOf(obj);
  if (!name || is(name, kRegistryName)) return nullptr;
  State& state = apps_[name];
  auto known = state.identities.find(focused);
  if (known == state.identities.end()) {
    if (!learnProcess(obj, state)) return nullptr;
    known = state.identities.emplace(focused, find(state.pid, focused)).first;
  }
  return known->second ? &*known->second : nullptr;
}

}  // namespace atspi_backend
