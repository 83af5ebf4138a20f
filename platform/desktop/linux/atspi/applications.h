// SPDX-License-Identifier: GPL-3.0-or-later
// The applications on the accessibility bus, as the backend knows them by their unique bus names:
// their processes, whether they have gone or hang, and the changes they have announced. Every
// request to an application goes through request(), which keeps a hung application from holding
// up the caller and tells an element that has gone from a failure.
#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "accessibility/ax.h"
#include "desktop/linux/atspi/glib_handles.h"

namespace atspi_backend {

using Clock = std::chrono::steady_clock;

inline constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
inline constexpr char kRegistryName[] = "org.a11y.atspi.Registry";

// libatspi's AtspiObject fields, which its header makes public.
inline const char* busNameOf(AtspiAccessible* obj) {
  if (!obj) return nullptr;
  AtspiApplication* app = ATSPI_OBJECT(obj)->app;
  return app && app->bus_name ? app->bus_name : nullptr;
}
inline const char* pathOf(AtspiAccessible* obj) { return obj ? ATSPI_OBJECT(obj)->path : nullptr; }
inline bool sameApplication(AtspiAccessible* a, AtspiAccessible* b) {
  const char* na = busNameOf(a);
  const char* nb = busNameOf(b);
  return na && nb && std::strcmp(na, nb) == 0;
}

// Errors of our own, for the failures libatspi reports only through its results.
GQuark errorDomain();
enum OwnError : gint {
  kErrorDefunct = 1,           // the element has gone from its application
  kErrorInterfacesUnread = 2,  // the element's interfaces could not be read
};

// What a failed request means when its application is known to be there: the element has gone
// (kAXErrorInvalidUIElement) or the request failed otherwise (kAXErrorFailure). Told by the
// error's domain and code where libatspi gives one.
AXError errorResult(const GError* error);

class Applications {
 public:
  explicit Applications(std::chrono::milliseconds callTimeout) : callTimeout_(callTimeout) {}
  Applications(const Applications&) = delete;
  Applications& operator=(const Applications&) = delete;
  ~Applications();

  // Starts following the accessibility bus: exits of applications and the changes they announce
  // are seen as they arrive, ahead of libatspi's own handling.
  void attach(DBusConnection* bus);

  // Whether the application's elements can be asked now: kAXErrorInvalidUIElement when it has
  // gone, kAXErrorCannotComplete while it hangs.
  AXError usable(AtspiAccessible* obj);
  // One request: `f(GError**)` returns whether it succeeded. A request that fails after most of
  // the timeout marks the application hung; otherwise the failure is told apart by whether the
  // application still exists.
  template <class F>
  AXError request(AtspiAccessible* obj, F&& f);

  // The count of the changes of structure, focus and names the application has announced.
  std::uint64_t changes(const char* busName) { return apps_[busName].changes; }
  bool isOwnProcess(AtspiAccessible* obj);
  // The process behind the application, 0 while not yet asked.
  pid_t knownProcess(const char* busName) { return apps_[busName].pid; }
  // The bus knows the process behind a name, so this answers for a hung application too.
  AXError processOf(AtspiAccessible* obj, pid_t* pid);
  // What the desktop knows the application as (application_match.h) while its window `focused`
  // holds the keyboard (0: none of its windows does), asked of `find` once for each such window,
  // since neither what a window says nor what the process says changes while they live; null
  // when that is nothing or the process is not known.
  const std::string* identity(
      AtspiAccessible* obj, std::uint32_t focused,
      const std::function<std::optional<std::string>(pid_t, std::uint32_t focused)>& find);

  // Takes in what has arrived on the accessibility bus without waiting: exits of applications
  // and answers to probes at once; events go to libatspi's queue, which its next request empties.
  void pumpBus();

 private:
  // What is known of one application.
  struct State {
    pid_t pid = 0;   // 0 until asked
    UniqueFd pidfd;  // becomes readable when the process ends, reaped or not
    bool gone = false;
    bool hung = false;
    PendingCall probe;  // a request whose answer ends the hung state
    // The changes of structure, focus and names the application has announced. Each one drops
    // every answer kept for it (parents, focused states and its title). Neither GTK 3 nor Qt 6
    // announces every change of parent, but both announce that the element moved stops and
    // starts showing, and GTK that the old parent lost a child. A change that no toolkit
    // announces goes unseen for at most the keep time.
    std::uint64_t changes = 0;
    // What identity() found, by the focused window, once asked; none when nothing told.
    std::map<std::uint32_t, std::optional<std::string>> identities;
  };

  static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* self);
  void noteChange(DBusMessage* message);
  AXError failure(const char* busName, const GError* error, Clock::duration elapsed);
  void markHung(const char* busName);
  bool probeAnswered(const char* busName, State& state);
  bool learnProcess(AtspiAccessible* obj, State& state);
  // `ended`: whether the process was just seen to have ended, if it was looked at.
  bool alive(AtspiAccessible* obj, State& state, std::optional<bool> ended = std::nullopt);
  bool look(const State& state);
  void markGone(State& state);

  std::chrono::milliseconds callTimeout_;
  DBusConnection* bus_ = nullptr;
  bool dispatching_ = false;
  std::map<std::string, State, std::less<>> apps_;
};

template <class F>
AXError Applications::request(AtspiAccessible* obj, F&& f) {
  const char* name = busNameOf(obj);
  if (!name) return kAXErrorInvalidUIElement;
  if (AXError rc = usable(obj)) return rc;
  std::string busName = name;  // the object may lose its application during the request
  GError* raw = nullptr;
  auto start = Clock::now();
  bool ok = f(&raw);
  auto elapsed = Clock::now() - start;
  GErrorPtr error(raw);
  if (ok && !error) {
    // What an application that went away during the request "answered" is no answer.
    if (busName == kRegistryName || alive(obj, apps_[busName])) return kAXErrorSuccess;
    return kAXErrorInvalidUIElement;
  }
  return failure(busName.c_str(), error.get(), elapsed);
}

}  // namespace atspi_backend
