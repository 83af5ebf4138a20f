// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor list and its dispatch.
#include "appkit/event.h"

#include <vector>

#include "foundation/log.h"

namespace {

struct State {
  std::vector<std::shared_ptr<NSEvent::Monitor>> monitors;
  std::unique_ptr<GlobalEventSource> source;
  bool started = false;
  std::string unavailable;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

std::shared_ptr<NSEvent::Monitor> NSEvent::addGlobalMonitorForEventsMatchingMask(NSEventMask mask,
                                                                                 Handler handler) {
  auto monitor = std::make_shared<Monitor>(mask, std::move(handler));
  State& s = state();
  s.monitors.push_back(monitor);
  if (!s.started && s.source) {
    s.started = true;
    std::string reason;
    if (!s.source->start(&reason)) {
      platformLog("cannot watch other applications' input: " + reason);
      s.unavailable = reason.empty() ? "the desktop offers no way to watch it" : reason;
    }
  }
  return monitor;
}

void NSEvent::removeMonitor(const std::shared_ptr<Monitor>& monitor) {
  std::erase(state().monitors, monitor);
}

namespace global_events {

void setSource(std::unique_ptr<GlobalEventSource> source) {
  state().source = std::move(source);
  state().started = false;
  state().unavailable.clear();
}

std::unique_ptr<GlobalEventSource> takeSource() {
  state().started = false;
  return std::move(state().source);
}

void dispatch(const NSEvent& event) {
  // A handler may install or remove monitors; work on a snapshot.
  auto monitors = state().monitors;
  for (const auto& monitor : monitors) {
    if (monitor->mask() & (NSEventMask(1) << event.type())) monitor->handler()(event);
  }
}

std::size_t monitorCount() { return state().monitors.size(); }

NSEventMask monitorMask(std::size_t index) {
  auto& m = state().monitors;
  return index < m.size() ? m[index]->mask() : 0;
}

void reset() {
  state().monitors.clear();
  state().source.reset();
  state().started = false;
  state().unavailable.clear();
}

const std::string& unavailableReason() { return state().unavailable; }

}  // namespace global_events
