// SPDX-License-Identifier: GPL-3.0-or-later
// The accessibility service on the Linux desktop: AT-SPI2 over D-Bus (libatspi), and the X server
// for finding the window under a point.
//
// Threading: call the backend, and every operation on its elements, from the thread that runs the
// GLib default main context; in a Qt program that is the main thread with Qt's GLib event
// dispatcher (the default unless QT_NO_GLIB is set). That loop takes in the focus events the
// backend follows. A program without such a loop needs nothing more: each question about the
// focused element first takes in the events that have arrived.
//
// Positions ("AXPosition", the element at a position) are in X root-window pixels, origin at the
// top left. Text ranges count UTF-16 code units whatever the toolkit counts. An element's role and
// interfaces are read once (a role change the toolkit announces drops them); parents, whether an
// element has the focus, and the titles of applications are kept for a short while (see
// AtspiBackendOptions::keepFor); everything else is asked of the application at every request.
// Elements of the calling process itself are never asked (its toolkit would answer on this very
// thread): they are left out of focus and hit tests.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "accessibility/ax.h"

namespace x11 {
class Connection;
}

struct AtspiBackendOptions {
  // The longest wait for one answer from an application (libatspi may wait up to twice this on
  // its direct connections). One that lets it pass counts as hung: every request for its elements
  // fails at once with kAXErrorCannotComplete until it answers a probe again.
  std::chrono::milliseconds callTimeout{400};
  // The longest an element's parent, whether it has the focus, or an application's title is
  // answered from what was read before. Each is read again as soon as its application announces a
  // change of structure, focus, window activation or name; this bounds how long a change that a
  // toolkit does not announce can go unseen.
  std::chrono::milliseconds keepFor{1000};
  // How key presses are read. Following the focused application's announcements (the default),
  // the reads made for a key press (see AXAfterKeyPress) show the state the key left, and the
  // focused text element's text, caret and selection are kept from the announcements and checked
  // against the application with a few small requests instead of being read whole. Otherwise
  // AXAfterKeyPress waits for nothing and every read asks for the whole present state at once.
  bool followAnnouncements = true;
  // A key's announcements have ended once none came for this long (they come within a
  // millisecond or two while the application handles one key; keys typed fast come 30 ms apart).
  std::chrono::milliseconds announcementsPause{10};
  // The longest a key waits for an announcement of its own: a key that changes nothing has none.
  std::chrono::milliseconds keyBound{300};
  // The program's X connection, for the windows under a point and the window with the keyboard;
  // without one the backend opens its own when it first needs one.
  std::shared_ptr<x11::Connection> display{};
};

// The backend for the real desktop, to be installed with AXSetBackend at start-up. Creating it
// connects to nothing; it connects to the accessibility bus at its first request (and tries again
// later if the bus was not there; meanwhile requests fail with kAXErrorAPIDisabled).
std::shared_ptr<AccessibilityBackend> makeAtspiBackend(const AtspiBackendOptions& options = {});

// Where the window system tells no program what lies under the pointer (Wayland), a click is
// known only by what it did: the input source infers it from the caret of the focused text element
// moving with no key before it, and names that element here by its application's unique bus name
// and its path. The next question for the element at a position, within a second, is answered
// with that element while it still has the focus, whatever the position.
void atspiNoteInferredClick(const std::string& application, const std::string& path);
