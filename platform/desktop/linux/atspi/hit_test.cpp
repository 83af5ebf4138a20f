// SPDX-License-Identifier: GPL-3.0-or-later
// The element at a point: the topmost X window there names the application (the desktop's own
// hit test answers nothing), its window with the closest extents is the start, and the component
// interface leads down from it.
#include <cmath>

#include "desktop/linux/atspi/atspi_desktop_p.h"

namespace atspi_backend {

namespace {

// The element a click was inferred on, until a hit test takes it.
struct InferredClick {
  std::string application;
  std::string path;
  Clock::time_point at{};
  bool pending = false;
};
InferredClick& inferredClick() {
  static InferredClick click;
  return click;
}
constexpr auto kInferredClickLasts = std::chrono::seconds(1);

}  // namespace

// The application's showing window that holds the point; with the X window's frame known, the one
// whose extents come closest to it.
AXError AtspiDesktop::windowAt(AtspiAccessible* application, int x, int y, const CGRect* frame,
                               Object* out) {
  std::vector<Object> windows;
  if (AXError rc = children(application, &windows)) return rc;
  Object best;
  double bestDistance = 0;
  for (const Object& window : windows) {
    InfoRef windowInfo;
    if (infoOf(window.get(), &windowInfo) != kAXErrorSuccess || !windowInfo->component) continue;
    GRef<AtspiStateSet> set;
    if (states(window.get(), &set) != kAXErrorSuccess) continue;
    if (!contains(set.get(), ATSPI_STATE_SHOWING)) continue;
    GFreePtr<AtspiRect> rect;
    if (extents(window.get(), &rect) != kAXErrorSuccess) continue;
    bool inside =
        x >= rect->x && y >= rect->y && x < rect->x + rect->width && y < rect->y + rect->height;
    double distance = 0;
    if (frame) {
      distance = std::abs(rect->x - frame->origin.x) + std::abs(rect->y - frame->origin.y) +
                 std::abs(rect->width - frame->size.width) +
                 std::abs(rect->height - frame->size.height);
    }
    if (inside && (!best || distance < bestDistance)) {
      best = window;
      bestDistance = distance;
    }
  }
  if (!best) return kAXErrorNoValue;
  *out = best;
  return kAXErrorSuccess;
}

// Down from a window to the deepest element at the point. A text element counts as a leaf:
// toolkits put a viewport or scroll bars inside a text area (Qt answers with that viewport even
// when asked of the window), and the text area is what was hit.
Object AtspiDesktop::descend(Object from, int x, int y) {
  Object current = std::move(from);
  for (int depth = 0; depth < kMaxHitDepth; ++depth) {
    InfoRef currentInfo;
    if (infoOf(current.get(), &currentInfo) != kAXErrorSuccess || !currentInfo->component) break;
    if (currentInfo->text) return current;
    Object next;
    if (request(current.get(), [&](GError** error) {
          next = Object::adopt(atspi_component_get_accessible_at_point(
              ATSPI_COMPONENT(current.get()), x, y, ATSPI_COORD_TYPE_SCREEN, error));
          return true;
        }) != kAXErrorSuccess) {
      break;
    }
    if (!next || next.get() == current.get()) break;
    current = std::move(next);
  }
  return nearestText(current);
}

AXError AtspiDesktop::copyElementAtPosition(const AXUIElement& e, float x, float y,
                                            AXUIElementRef* result) {
  Target target;
  if (AXError rc = resolve(e, &target)) return rc;
  int px = static_cast<int>(std::floor(x));
  int py = static_cast<int>(std::floor(y));
  Object window;
  if (target.systemWide() && inferredClick().pending) {
    InferredClick click = inferredClick();
    inferredClick().pending = false;
    Object focused;
    if (Clock::now() - click.at < kInferredClickLasts &&
        focusedElement(nullptr, &focused) == kAXErrorSuccess && busNameOf(focused.get()) &&
        click.application == busNameOf(focused.get()) && click.path == pathOf(focused.get())) {
      *result = element(focused.get());
      return kAXErrorSuccess;
    }
  }
  if (target.systemWide()) {
    auto top = windows_.topmostAt(px, py);
    if (!top) return kAXErrorNoValue;
    if (top->pid == ::getpid()) return kAXErrorNoValue;  // our own window: not ours to ask
    Object desktop = Object::adopt(atspi_get_desktop(0));
    if (!desktop) return kAXErrorFailure;
    std::vector<Object> applications;
    if (AXError rc = children(desktop.get(), &applications)) return rc;
    AXError last = kAXErrorNoValue;
    for (const Object& application : applications) {
      const char* name = busNameOf(application.get());
      if (!name) continue;
      pid_t pid = apps_.knownProcess(name);
      if (pid == 0 && apps_.processOf(application.get(), &pid) != kAXErrorSuccess) continue;
      if (pid != top->pid) continue;
      last = windowAt(application.get(), px, py, &top->frame, &window);
      if (last == kAXErrorSuccess) break;
    }
    if (!window) return last;
  } else {
    if (!target.info->isApplication()) return kAXErrorIllegalArgument;
    if (AXError rc = windowAt(target.obj, px, py, nullptr, &window)) return rc;
  }
  Object hit = descend(window, px, py);
  *result = element(hit.get());
  return kAXErrorSuccess;
}

}  // namespace atspi_backend

void atspiNoteInferredClick(const std::string& application, const std::string& path) {
  atspi_backend::inferredClick() = {application, path, atspi_backend::Clock::now(), true};
}
