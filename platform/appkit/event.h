// SPDX-License-Identifier: GPL-3.0-or-later
// Events and global event monitors: copies of events bound for other applications, delivered on
// the main thread. A source (X11, or one that tests drive) feeds the monitors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/geometry.h"

enum NSEventType : int {
  NSEventTypeLeftMouseDown = 1,
  NSEventTypeKeyDown = 10,
};
using NSEventMask = std::uint64_t;
inline constexpr NSEventMask NSLeftMouseDownMask = NSEventMask(1) << NSEventTypeLeftMouseDown;
inline constexpr NSEventMask NSKeyDownMask = NSEventMask(1) << NSEventTypeKeyDown;

class NSEvent {
 public:
  static NSEvent mouseDown(CGPoint location) {
    return NSEvent(NSEventTypeLeftMouseDown, u"", location);
  }
  static NSEvent keyDown(std::u16string characters, CGPoint location = {}) {
    return NSEvent(NSEventTypeKeyDown, std::move(characters), location);
  }

  NSEventType type() const noexcept { return type_; }
  // The characters the key produced (empty for a mouse event).
  const std::u16string& characters() const noexcept { return characters_; }
  // For a global event: the location in bottom-left-origin screen coordinates.
  CGPoint locationInWindow() const noexcept { return location_; }

  using Handler = std::function<void(const NSEvent&)>;
  class Monitor;
  // Installs a monitor for events of the masked types that go to other applications. The monitor
  // stays installed until removed, whether or not the returned handle is kept.
  static std::shared_ptr<Monitor> addGlobalMonitorForEventsMatchingMask(NSEventMask mask,
                                                                        Handler handler);
  static void removeMonitor(const std::shared_ptr<Monitor>& monitor);

 private:
  NSEvent(NSEventType type, std::u16string characters, CGPoint location)
      : type_(type), characters_(std::move(characters)), location_(location) {}
  NSEventType type_;
  std::u16string characters_;
  CGPoint location_;
};

class NSEvent::Monitor {
 public:
  Monitor(NSEventMask mask, Handler handler) : mask_(mask), handler_(std::move(handler)) {}
  NSEventMask mask() const noexcept { return mask_; }
  const Handler& handler() const noexcept { return handler_; }

 private:
  NSEventMask mask_;
  Handler handler_;
};

// Where global events come from. The first monitor starts the source.
class GlobalEventSource {
 public:
  virtual ~GlobalEventSource() = default;
  // Starts delivering events; false (with a reason) when it cannot, for instance without an X11
  // display.
  virtual bool start(std::string* error) = 0;
};

namespace global_events {

// Chooses the source; done once at start-up, before any monitor is installed.
void setSource(std::unique_ptr<GlobalEventSource> source);
// Removes the source and hands it back (to install it again later); the next monitor starts the
// source installed then.
std::unique_ptr<GlobalEventSource> takeSource();
// Hands one event to every installed monitor whose mask matches, in installation order.
void dispatch(const NSEvent& event);
// The monitors installed now, in installation order.
std::size_t monitorCount();
NSEventMask monitorMask(std::size_t index);
// Removes every monitor and the source (tests start each case from nothing).
void reset();
// Why no input of other applications can be heard, in words for the user: what the source said
// when it could not start. Empty while it delivers, and before the first monitor started it.
const std::string& unavailableReason();

}  // namespace global_events
