// SPDX-License-Identifier: GPL-3.0-or-later
// The global event source where the compositor shows no program another's input (a Wayland
// session): key presses from the accessibility registry's keystroke listener, for the toolkits
// that forward their keys to it (GTK 3, Qt, Gecko); key presses and clicks inferred from the
// focused text element's announcements where nothing else tells (see input_inference.h). Events
// go to the global monitors on the main thread, from the GLib main loop that the accessibility
// backend runs on (Qt's event dispatcher), never from inside libatspi's own handling.
//
// The registry waits for its listeners before the application may handle a key (GTK 3 and Qt
// hold the key meanwhile), so the keystroke listener answers on a thread of its own the moment a
// key arrives (keystroke_listener.h), and whatever the monitors do with the key happens after
// it, from the main loop. Applications are first asked something when this source starts, when
// they appear on the bus, or when one first takes the focus, never inside a key.
#pragma once

#include <memory>
#include <string>

#include "appkit/event.h"

namespace wayland {

class EventSource : public GlobalEventSource {
 public:
  EventSource();
  ~EventSource() override;
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  // Registers with the accessibility registry. False with a reason without an application object
  // or an accessibility bus.
  bool start(std::string* error) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace wayland
