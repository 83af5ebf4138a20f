// SPDX-License-Identifier: GPL-3.0-or-later
// The action operations: an element's actions under the platform's names, their descriptions,
// and performing them.
#include <algorithm>

#include "desktop/linux/atspi/atspi_desktop_p.h"
#include "foundation/ustring.h"

namespace atspi_backend {

AXError AtspiDesktop::actionNames(AtspiAccessible* obj, const Info& info,
                                  std::vector<std::u16string>* out) {
  std::vector<std::u16string> names;
  if (info.action) {
    AtspiAction* action = ATSPI_ACTION(obj);
    gint count = 0;
    if (AXError rc = request(obj, [&](GError** error) {
          count = atspi_action_get_n_actions(action, error);
          return count >= 0;
        })) {
      return rc;
    }
    for (gint i = 0; i < count; ++i) {
      GCharPtr name;
      if (AXError rc = string(
              obj, [&](GError** error) { return atspi_action_get_action_name(action, i, error); },
              &name)) {
        return rc;
      }
      std::u16string platform = platformActionName(name.get());
      // Two toolkit actions that map to one platform name: the later keeps its own name.
      if (std::find(names.begin(), names.end(), platform) != names.end()) {
        platform = ustr::fromUtf8(name.get());
      }
      names.push_back(platform);
    }
  }
  *out = std::move(names);
  return kAXErrorSuccess;
}

AXError AtspiDesktop::copyActionNames(const AXUIElement& e, CFArrayRef* names) {
  Target target;
  if (AXError rc = resolve(e, &target)) return rc;
  if (target.systemWide()) {
    *names = cf::array();
    return kAXErrorSuccess;
  }
  std::vector<std::u16string> list;
  if (AXError rc = actionNames(target.obj, *target.info, &list)) return rc;
  *names = cf::stringArray(list);
  return kAXErrorSuccess;
}

AXError AtspiDesktop::findAction(const AXUIElement& e, const std::u16string& action,
                                 AtspiAccessible** obj, gint* index) {
  Target target;
  if (AXError rc = resolve(e, &target)) return rc;
  if (target.systemWide()) return kAXErrorActionUnsupported;
  std::vector<std::u16string> list;
  if (AXError rc = actionNames(target.obj, *target.info, &list)) return rc;
  auto it = std::find(list.begin(), list.end(), action);
  if (it == list.end()) return kAXErrorActionUnsupported;
  *obj = target.obj;
  *index = static_cast<gint>(it - list.begin());
  return kAXErrorSuccess;
}

AXError AtspiDesktop::copyActionDescription(const AXUIElement& e, const std::u16string& action,
                                            CFStringRef* description) {
  AtspiAccessible* obj = nullptr;
  gint index = 0;
  if (AXError rc = findAction(e, action, &obj, &index)) return rc;
  GCharPtr text;
  if (AXError rc = string(
          obj,
          [&](GError** error) {
            return atspi_action_get_action_description(ATSPI_ACTION(obj), index, error);
          },
          &text)) {
    return rc;
  }
  std::u16string result = ustr::fromUtf8(text.get());
  if (result.empty()) {
    // A toolkit that describes nothing may still name the action in the user's language; not
    // every toolkit answers this (Qt 6.4 does not), so a failure here is no failure.
    GError* raw = nullptr;
    GCharPtr localized(atspi_action_get_localized_name(ATSPI_ACTION(obj), index, &raw));
    GErrorPtr ignored(raw);
    if (localized) result = ustr::fromUtf8(localized.get());
  }
  if (result.empty()) return kAXErrorNoValue;
  *description = cf::string(std::move(result));
  return kAXErrorSuccess;
}

AXError AtspiDesktop::performAction(const AXUIElement& e, const std::u16string& action) {
  AtspiAccessible* obj = nullptr;
  gint index = 0;
  if (AXError rc = findAction(e, action, &obj, &index)) return rc;
  return request(obj, [&](GError** error) {
    return atspi_action_do_action(ATSPI_ACTION(obj), index, error) != FALSE;
  });
}

}  // namespace atspi_backend
