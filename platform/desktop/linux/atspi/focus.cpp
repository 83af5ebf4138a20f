// SPDX-License-Identifier: GPL-3.0-or-later
// The focused element: followed through focus and text events, checked against the element's
// states, and searched for in the active window when no event tells.
#include <algorithm>
#include <deque>
#include <iterator>
#include <set>

#include "desktop/linux/atspi/atspi_desktop_p.h"

namespace atspi_backend {

// Called from libatspi's queue, which may run at the end of any request: only note the source.
void AtspiDesktop::onEvent(AtspiEvent* raw, void* data) {
  EventPtr event(raw);
  auto* self = static_cast<AtspiDesktop*>(data);
  if (!event->source) return;
  if (g_str_has_prefix(event->type, "object:property-change:accessible-role")) {
    ++self->roleGeneration_;
    detach(event->source, quarks().info);
  } else if (g_str_has_prefix(event->type, "object:state-changed:focused")) {
    ++self->eventSeq_;
    if (event->detail1) {
      self->focus_ = {Object::share(event->source), self->eventSeq_};
      self->focusGainsFollowed_ = self->focusGains_;
    }
  } else if (g_str_has_prefix(event->type, "object:text-")) {
    ++self->eventSeq_;
    self->text_ = {Object::share(event->source), self->eventSeq_};
  }
}

// Delivers waiting events as well. Inside the running main loop they are the loop's to deliver
// (iterating it here would run unrelated handlers re-entrantly); without one, run the default
// context until it is idle.
void AtspiDesktop::pumpEvents() {
  apps_.pumpBus();
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context) || !g_main_context_acquire(context)) return;
  for (int i = 0; i < 100 && g_main_context_iteration(context, FALSE); ++i) {
  }
  g_main_context_release(context);
}

// The focused element: the latest source of a focus or text event that still holds the focus
// (a text source must also be editable), else whatever holds the focus in the active window.
AXError AtspiDesktop::focusedElement(AtspiAccessible* withinApplication, Object* out) {
  pumpEvents();
  std::set<AtspiAccessible*> rejected;
  bool sawHung = false;
  for (int round = 0; round < 8; ++round) {
    Candidate* candidates[] = {&focus_, &text_};
    std::sort(std::begin(candidates), std::end(candidates),
              [](const Candidate* a, const Candidate* b) { return a->seq > b->seq; });
    Candidate* pick = nullptr;
    for (Candidate* c : candidates) {
      if (!c->obj || rejected.count(c->obj.get())) continue;
      if (withinApplication && !sameApplication(c->obj.get(), withinApplication)) continue;
      pick = c;
      break;
    }
    if (!pick) break;
    Object obj = pick->obj;
    bool fromText = pick == &text_;
    if (apps_.isOwnProcess(obj.get())) {
      rejected.insert(obj.get());
      continue;
    }
    std::uint64_t before = eventSeq_;
    FocusState state;
    AXError rc = focusState(obj.get(), &state);
    if (eventSeq_ != before) continue;  // newer events came in during the read: look again
    if (rc == kAXErrorSuccess && state.focused && (!fromText || state.editable)) {
      *out = obj;
      return kAXErrorSuccess;
    }
    if (rc == kAXErrorCannotComplete) sawHung = true;
    rejected.insert(obj.get());
    if (pick->obj.get() == obj.get() && rc != kAXErrorCannotComplete) pick->obj = Object();
  }
  Object found;
  AXError rc = searchFocus(withinApplication, &found);
  if (rc == kAXErrorSuccess) {
    focus_ = {found, ++eventSeq_};
    *out = found;
    return kAXErrorSuccess;
  }
  return sawHung ? kAXErrorCannotComplete : rc;
}

// Kept like a parent: every toolkit announces focus changes, GTK 3 also when its window loses the
// focus to another program, Qt 6 then with the window's deactivation.
AXError AtspiDesktop::focusState(AtspiAccessible* obj, FocusState* out) {
  if (AXError rc = apps_.usable(obj)) return rc;
  const FocusState* state = nullptr;
  auto read = [&](FocusState* answer) {
    GRef<AtspiStateSet> set;
    AXError rc = states(obj, &set);
    *answer = {contains(set.get(), ATSPI_STATE_FOCUSED), contains(set.get(), ATSPI_STATE_EDITABLE)};
    return rc;
  };
  if (AXError rc = kept(obj, quarks().focus, read, &state)) return rc;
  *out = *state;
  return kAXErrorSuccess;
}

AXError AtspiDesktop::searchFocus(AtspiAccessible* withinApplication, Object* out) {
  std::vector<Object> applications;
  if (withinApplication) {
    applications.push_back(Object::share(withinApplication));
  } else {
    Object desktop = Object::adopt(atspi_get_desktop(0));
    if (!desktop) return kAXErrorFailure;
    if (AXError rc = children(desktop.get(), &applications)) return rc;
    // The most recently started application first.
    std::reverse(applications.begin(), applications.end());
  }
  bool sawHung = false;
  for (const Object& application : applications) {
    if (apps_.isOwnProcess(application.get())) continue;
    AXError rc = apps_.usable(application.get());
    if (rc == kAXErrorCannotComplete) sawHung = true;
    if (rc != kAXErrorSuccess) continue;
    std::vector<Object> windows;
    rc = children(application.get(), &windows);
    if (rc == kAXErrorCannotComplete) sawHung = true;
    if (rc != kAXErrorSuccess) continue;
    if (windows.size() > kMaxWindowsPerApplication) windows.resize(kMaxWindowsPerApplication);
    for (const Object& window : windows) {
      GRef<AtspiStateSet> set;
      if (states(window.get(), &set) != kAXErrorSuccess) continue;
      if (!contains(set.get(), ATSPI_STATE_ACTIVE)) continue;
      if (Object focused = findFocusedBelow(window.get())) {
        *out = focused;
        return kAXErrorSuccess;
      }
    }
  }
  return sawHung ? kAXErrorCannotComplete : kAXErrorNoValue;
}

// The deepest focused element below a window, by a bounded walk over the showing part of the
// tree. Not by a Collection match, which the ATK bridge serves by walking every descendant,
// managed ones included, on the application's own thread: in a spreadsheet that walk never ends,
// and the application stops answering its user and us. GTK 4 marks only its windows as showing and
// the widgets inside merely visible: below a window none of whose children is showing, visible
// counts as showing.
Object AtspiDesktop::findFocusedBelow(AtspiAccessible* root) {
  struct Node {
    Object obj;
    GRef<AtspiStateSet> states;
  };
  std::vector<Object> start;
  if (children(root, &start) != kAXErrorSuccess) return Object();
  std::deque<Node> queue;
  bool marksShowing = false;
  for (Object& child : start) {
    GRef<AtspiStateSet> set;
    if (states(child.get(), &set) != kAXErrorSuccess) {
      if (apps_.usable(root) != kAXErrorSuccess) return Object();
      continue;
    }
    marksShowing = marksShowing || contains(set.get(), ATSPI_STATE_SHOWING);
    queue.push_back({std::move(child), std::move(set)});
  }
  const AtspiStateType shown = marksShowing ? ATSPI_STATE_SHOWING : ATSPI_STATE_VISIBLE;
  Object focused;
  for (int visited = 0; !queue.empty() && visited < kMaxSearchNodes; ++visited) {
    Node node = std::move(queue.front());
    queue.pop_front();
    if (!node.states && states(node.obj.get(), &node.states) != kAXErrorSuccess) {
      if (apps_.usable(root) != kAXErrorSuccess) break;
      continue;
    }
    AtspiStateSet* set = node.states.get();
    if (contains(set, ATSPI_STATE_FOCUSED)) focused = node.obj;
    if (!contains(set, shown) || contains(set, ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
    std::vector<Object> below;
    if (children(node.obj.get(), &below) == kAXErrorSuccess) {
      for (Object& child : below) queue.push_back({std::move(child), {}});
    }
  }
  return focused ? nearestText(focused) : Object();
}

}  // namespace atspi_backend
