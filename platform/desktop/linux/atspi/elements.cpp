// SPDX-License-Identifier: GPL-3.0-or-later
// Reading elements: what an element is (kept on its object for its life), its states, children
// and parent, its application, and its extents.
#include <algorithm>
#include <cstring>

#include "desktop/linux/atspi/applications.h"
#include "desktop/linux/atspi/atspi_desktop_p.h"

namespace atspi_backend {

AXError AtspiDesktop::infoOf(AtspiAccessible* obj, InfoRef* out) {
  if (AXError rc = apps_.usable(obj)) return rc;
  if (auto* cached = attached<InfoRef>(obj, quarks().info)) {
    *out = *cached;
    return kAXErrorSuccess;
  }
  std::uint64_t generation = roleGeneration_;
  Info info;
  if (AXError rc = request(obj, [&](GError** error) {
        info.role = atspi_accessible_get_role(obj, error);
        return true;
      })) {
    return rc;
  }
  // libatspi reads the interfaces once and keeps them, but reports no failure: a failed read
  // looks like an element with none, and only the missing mark of a kept answer tells.
  StringArray interfaces;
  if (AXError rc = request(obj, [&](GError** error) {
        interfaces.reset(atspi_accessible_get_interfaces(obj));
        if (!interfaces || !(obj->cached_properties & ATSPI_CACHE_INTERFACES)) {
          g_set_error_literal(error, errorDomain(), kErrorInterfacesUnread,
                              "the interfaces could not be read");
          return false;
        }
        return true;
      })) {
    return rc;
  }
  for (guint i = 0; i < interfaces->len; ++i) {
    noteInterface(info, g_array_index(interfaces.get(), gchar*, i));
  }
  if (isTextRole(info.role)) {
    GRef<AtspiStateSet> set;
    if (AXError rc = states(obj, &set)) return rc;
    info.multiLine = contains(set.get(), ATSPI_STATE_MULTI_LINE);
  }
  if (mayBeTopLevel(info.role)) {
    Object up;
    AXError rc = parent(obj, &up);
    if (rc != kAXErrorSuccess && rc != kAXErrorNoValue) return rc;
    info.topLevel =
        up && sameApplication(up.get(), obj) && std::strcmp(pathOf(up.get()), kRootPath) == 0;
  }
  auto kept = std::make_shared<const Info>(info);
  // A role change announced while this was read may have come after the answers.
  if (generation == roleGeneration_) attach(obj, quarks().info, InfoRef(kept));
  *out = std::move(kept);
  return kAXErrorSuccess;
}

// A failed state read comes back from libatspi as a set holding only "defunct".
AXError AtspiDesktop::states(AtspiAccessible* obj, GRef<AtspiStateSet>* out) {
  GRef<AtspiStateSet> set;
  AXError rc = request(obj, [&](GError** error) {
    set = GRef<AtspiStateSet>::adopt(atspi_accessible_get_state_set(obj));
    if (!set || atspi_state_set_contains(set.get(), ATSPI_STATE_DEFUNCT)) {
      g_set_error_literal(error, errorDomain(), kErrorDefunct, "defunct");
      return false;
    }
    return true;
  });
  if (rc == kAXErrorSuccess) *out = std::move(set);
  return rc;
}

AXError AtspiDesktop::children(AtspiAccessible* obj, std::vector<Object>* out) {
  gint count = 0;
  if (AXError rc = request(obj, [&](GError** error) {
        count = atspi_accessible_get_child_count(obj, error);
        return count >= 0;
      })) {
    return rc;
  }
  std::vector<Object> list;
  for (gint i = 0; i < std::min(count, kMaxChildren); ++i) {
    Object child;
    AXError rc = request(obj, [&](GError** error) {
      child = Object::adopt(atspi_accessible_get_child_at_index(obj, i, error));
      return true;
    });
    if (rc != kAXErrorSuccess) return rc;
    if (child) list.push_back(std::move(child));
  }
  *out = std::move(list);
  return kAXErrorSuccess;
}

// Called after infoOf(), which has checked that the application can be asked.
AXError AtspiDesktop::parent(AtspiAccessible* obj, Object* out) {
  const Object* up = nullptr;
  auto read = [&](Object* answer) {
    AXError rc = request(obj, [&](GError** error) {
      *answer = Object::adopt(atspi_accessible_get_parent(obj, error));
      return true;
    });
    // Applications hang below the desktop, which is no element here.
    if (*answer && !sameApplication(answer->get(), obj)) *answer = Object();
    return rc;
  };
  if (AXError rc = kept(obj, quarks().parent, read, &up)) return rc;
  if (!*up) return kAXErrorNoValue;
  *out = *up;
  return kAXErrorSuccess;
}

AXError AtspiDesktop::applicationOf(AtspiAccessible* obj, Object* out) {
  AtspiApplication* app = ATSPI_OBJECT(obj)->app;
  if (app && app->root) {
    *out = Object::share(app->root);
    return kAXErrorSuccess;
  }
  Object root;
  if (AXError rc = request(obj, [&](GError** error) {
        root = Object::adopt(atspi_accessible_get_application(obj, error));
        return static_cast<bool>(root);
      })) {
    return rc;
  }
  *out = std::move(root);
  return kAXErrorSuccess;
}

AXError AtspiDesktop::extents(AtspiAccessible* obj, GFreePtr<AtspiRect>* out) {
  GFreePtr<AtspiRect> rect;
  AXError rc = request(obj, [&](GError** error) {
    rect.reset(atspi_component_get_extents(ATSPI_COMPONENT(obj), ATSPI_COORD_TYPE_SCREEN, error));
    return rect != nullptr;
  });
  if (rc == kAXErrorSuccess) *out = std::move(rect);
  return rc;
}

Object AtspiDesktop::nearestText(Object element) {
  Object current = element;
  for (int depth = 0; current && depth < kMaxHitDepth; ++depth) {
    InfoRef currentInfo;
    if (infoOf(current.get(), &currentInfo) != kAXErrorSuccess) break;
    if (currentInfo->text && isTextRole(currentInfo->role)) return current;
    if (currentInfo->isApplication() || currentInfo->topLevel) break;
    Object up;
    if (parent(current.get(), &up) != kAXErrorSuccess) break;
    current = std::move(up);
  }
  return element;
}

}  // namespace atspi_backend
