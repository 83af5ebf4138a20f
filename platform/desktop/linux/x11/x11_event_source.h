// SPDX-License-Identifier: GPL-3.0-or-later
// The global event source on X11: every key press and left mouse-button press on the display,
// seen through XInput2 raw events on the root window, turned into key-down and mouse-down events
// and handed to the global monitors on the main thread (through the Qt event loop). Events bound
// for this program's own windows are dropped. Where an event goes, and where the pointer is,
// are read when the event is handled, normally within a millisecond of the input.
#pragma once

#include <memory>
#include <string>

#include "appkit/event.h"

namespace x11 {

class Connection;

class EventSource : public GlobalEventSource {
 public:
  // On a connection of its own to the display by name (":1"; $DISPLAY when empty), made at start.
  explicit EventSource(std::string display = {});
  // On the program's shared connection, whose other users may read this source's events while
  // they wait for their answers: those are handled before the event loop next sleeps.
  explicit EventSource(std::shared_ptr<Connection> connection);
  ~EventSource() override;
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  // Connects, selects the input events and starts watching the connection from the Qt event
  // loop, which must exist. False with a reason without a display, XInput 2.1, XKB or an
  // application object.
  bool start(std::string* error) override;

  // Handles at once every event that the server sent before this call (one round trip). The
  // event loop handles events by itself; this is for callers that must know that the events of
  // something done on the display have been seen, such as tests.
  void handlePendingEvents();

  struct Impl;

 private:
  std::string display_;
  std::shared_ptr<Connection> shared_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace x11
