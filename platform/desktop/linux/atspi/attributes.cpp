// SPDX-License-Identifier: GPL-3.0-or-later
// The attribute operations: which attributes an element has, their values, which of them can be
// set, and setting them. Text attributes are text.cpp's.
#include <algorithm>

#include "desktop/linux/atspi/application_match.h"
#include "desktop/linux/atspi/atspi_desktop_p.h"
#include "foundation/desktop_entries.h"
#include "foundation/ustring.h"

namespace atspi_backend {

namespace {

CFArrayRef nameArray(const std::vector<const char16_t*>& names) {
  std::vector<std::u16string> out(names.begin(), names.end());
  return cf::stringArray(out);
}

}  // namespace

// Called after infoOf(), which has checked that the application can be asked. The title names the
// application as the user chose it, a bundle or an installed application, whenever its process
// can be told; else it is the application's own accessible name. One process may show the windows
// of several installed applications (an office suite does), so what the window with the keyboard
// says comes before what the process says. Kept like a parent: toolkits announce the focus moving
// from one of their windows to another.
AXError AtspiDesktop::applicationTitle(AtspiAccessible* obj, CFTypeRef* value) {
  auto identify = [this](pid_t pid, atspi_x11::WindowId focused) {
    atspi_x11::WindowClass window;
    if (focused) window = windows_.classOf(focused);
    return app_match::applicationTitle(app_match::factsOfProcess(pid, windows_),
                                       focused ? &window : nullptr,
                                       desktop_entries::installedApplications());
  };
  auto read = [&](CFTypeRef* out) -> AXError {
    pid_t pid = 0;
    atspi_x11::WindowId focused = 0;
    if (apps_.processOf(obj, &pid) == kAXErrorSuccess) {
      focused = windows_.focusedWindowOf(pid).value_or(0);
    }
    if (const std::string* known = apps_.identity(obj, focused, identify)) {
      *out = cf::stringFromUtf8(*known);
      return kAXErrorSuccess;
    }
    GCharPtr text;
    AXError rc = string(
        obj, [&](GError** error) { return atspi_accessible_get_name(obj, error); }, &text);
    if (rc == kAXErrorSuccess) *out = cf::stringFromUtf8(text.get());
    return rc;
  };
  const CFTypeRef* title = nullptr;
  if (AXError rc = kept(obj, quarks().title, read, &title)) return rc;
  *value = *title;
  return kAXErrorSuccess;
}

AXError AtspiDesktop::systemWideValue(const std::u16string& attribute, CFTypeRef* value) {
  if (attribute == kAXRoleAttribute) {
    *value = cf::string(u"AXSystemWide");
    return kAXErrorSuccess;
  }
  if (attribute == kAXFocusedUIElementAttribute || attribute == kFocusedApplication) {
    Object focused;
    if (attribute == kFocusedApplication || !keyFocusStands(&focused)) {
      if (AXError rc = focusedElement(nullptr, &focused)) return rc;
    }
    if (attribute == kFocusedApplication) {
      Object application;
      if (AXError rc = applicationOf(focused.get(), &application)) return rc;
      focused = application;
    }
    *value = element(focused.get());
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError AtspiDesktop::elementValue(AtspiAccessible* obj, const Info& info,
                                   const std::u16string& attribute, CFTypeRef* value) {
  if (attribute == kAXRoleAttribute) {
    *value = cf::string(axRoleOf(info));
    return kAXErrorSuccess;
  }
  if (attribute == kRoleDescription) {
    GCharPtr name(atspi_role_get_name(info.role));
    *value = cf::stringFromUtf8(name ? name.get() : "");
    return kAXErrorSuccess;
  }
  if (attribute == kAXTitleAttribute || attribute == kAXDescriptionAttribute) {
    bool title = attribute == kAXTitleAttribute;
    // An application's title is asked at every key press and changes hardly ever (and then with
    // an announcement): it is kept like a parent.
    if (title && info.isApplication()) return applicationTitle(obj, value);
    GCharPtr text;
    if (AXError rc = string(
            obj,
            [&](GError** error) {
              return title ? atspi_accessible_get_name(obj, error)
                           : atspi_accessible_get_description(obj, error);
            },
            &text)) {
      return rc;
    }
    *value = cf::stringFromUtf8(text.get());
    return kAXErrorSuccess;
  }
  if (attribute == kAXParentAttribute) {
    Object up;
    if (AXError rc = parent(obj, &up)) return rc;
    *value = element(up.get());
    return kAXErrorSuccess;
  }
  if (attribute == kAXChildrenAttribute || attribute == kWindows || attribute == kAXRowsAttribute) {
    std::vector<Object> list;
    if (AXError rc = children(obj, &list)) return rc;
    if (attribute == kAXRowsAttribute) {
      std::vector<Object> rows;
      for (Object& child : list) {
        InfoRef childInfo;
        if (AXError rc = infoOf(child.get(), &childInfo)) return rc;
        if (isRow(childInfo->role)) rows.push_back(child);
      }
      list = std::move(rows);
    }
    *value = elementArray(list);
    return kAXErrorSuccess;
  }
  if (attribute == kEnabled || attribute == kFocused) {
    GRef<AtspiStateSet> set;
    if (AXError rc = states(obj, &set)) return rc;
    *value = cf::boolean(
        contains(set.get(), attribute == kEnabled ? ATSPI_STATE_ENABLED : ATSPI_STATE_FOCUSED));
    return kAXErrorSuccess;
  }
  if (attribute == kAXPositionAttribute || attribute == kAXSizeAttribute) {
    GFreePtr<AtspiRect> rect;
    if (AXError rc = extents(obj, &rect)) return rc;
    if (attribute == kAXPositionAttribute) {
      *value = std::make_shared<const AXValue>(CGPoint{double(rect->x), double(rect->y)});
    } else {
      *value = std::make_shared<const AXValue>(CGSize{double(rect->width), double(rect->height)});
    }
    return kAXErrorSuccess;
  }
  if (attribute == kAXFocusedUIElementAttribute) {
    Object focused;
    if (AXError rc = focusedElement(obj, &focused)) return rc;
    *value = element(focused.get());
    return kAXErrorSuccess;
  }
  if (info.text) {
    if (AXError rc = textValue(obj, attribute, value); rc != kAXErrorAttributeUnsupported) {
      return rc;
    }
  }
  if (info.value) {
    gdouble number = 0;
    if (AXError rc = request(obj, [&](GError** error) {
          AtspiValue* v = ATSPI_VALUE(obj);
          number = attribute == kMinValue   ? atspi_value_get_minimum_value(v, error)
                   : attribute == kMaxValue ? atspi_value_get_maximum_value(v, error)
                                            : atspi_value_get_current_value(v, error);
          return true;
        })) {
      return rc;
    }
    *value = cf::number(number);
    return kAXErrorSuccess;
  }
  if (attribute == kAXValueAttribute && isToggle(info.role)) {
    GRef<AtspiStateSet> set;
    if (AXError rc = states(obj, &set)) return rc;
    int state = contains(set.get(), ATSPI_STATE_INDETERMINATE) ? 2
                : contains(set.get(), ATSPI_STATE_CHECKED)     ? 1
                                                               : 0;
    *value = cf::integer(state);
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError AtspiDesktop::copyAttributeNames(const AXUIElement& e, CFArrayRef* names) {
  Target target;
  if (AXError rc = resolve(e, &target)) return rc;
  *names =
      nameArray(target.systemWide() ? systemWideAttributeNames() : attributeNames(*target.info));
  return kAXErrorSuccess;
}

AXError AtspiDesktop::copyAttributeValue(const AXUIElement& e, const std::u16string& attribute,
                                         CFTypeRef* value) {
  Target target;
  if (AXError rc = resolveAttribute(e, attribute, &target)) return rc;
  if (target.systemWide()) return systemWideValue(attribute, value);
  return elementValue(target.obj, *target.info, attribute, value);
}

AXError AtspiDesktop::isAttributeSettable(const AXUIElement& e, const std::u16string& attribute,
                                          bool* settable) {
  Target target;
  if (AXError rc = resolveAttribute(e, attribute, &target)) return rc;
  if (target.systemWide()) {
    *settable = false;
    return kAXErrorSuccess;
  }
  const Info& i = *target.info;
  bool result = false;
  if ((attribute == kAXValueAttribute && (i.editableText || (!i.text && i.value))) ||
      attribute == kFocused) {
    GRef<AtspiStateSet> set;
    if (AXError rc = states(target.obj, &set)) return rc;
    if (attribute == kFocused) {
      result = i.component && contains(set.get(), ATSPI_STATE_FOCUSABLE);
    } else if (i.text) {
      result = contains(set.get(), ATSPI_STATE_EDITABLE);
    } else {
      result = contains(set.get(), ATSPI_STATE_ENABLED);
    }
  } else if (attribute == kAXSelectedTextRangeAttribute) {
    result = true;
  }
  *settable = result;
  return kAXErrorSuccess;
}

AXError AtspiDesktop::setAttributeValue(const AXUIElement& e, const std::u16string& attribute,
                                        const CFTypeRef& value) {
  Target target;
  if (AXError rc = resolveAttribute(e, attribute, &target)) return rc;
  if (target.systemWide()) return kAXErrorIllegalArgument;
  AtspiAccessible* obj = target.obj;
  const Info& i = *target.info;
  if (attribute == kAXValueAttribute && i.text) {
    auto text = cf::as<CFString>(value);
    if (!text) return kAXErrorIllegalArgument;
    if (!i.editableText) return kAXErrorCannotComplete;
    std::string utf8 = ustr::toUtf8(text->value());
    return request(obj, [&](GError** error) {
      return atspi_editable_text_set_text_contents(ATSPI_EDITABLE_TEXT(obj), utf8.c_str(), error) !=
             FALSE;
    });
  }
  if (attribute == kAXValueAttribute && i.value) {
    auto number = cf::as<CFNumber>(value);
    if (!number) return kAXErrorIllegalArgument;
    return request(obj, [&](GError** error) {
      return atspi_value_set_current_value(ATSPI_VALUE(obj), number->doubleValue(), error) != FALSE;
    });
  }
  if (attribute == kAXSelectedTextRangeAttribute) return setSelectedRange(obj, value);
  if (attribute == kFocused) {
    auto flag = cf::as<CFBoolean>(value);
    auto number = cf::as<CFNumber>(value);
    if (!flag && !number) return kAXErrorIllegalArgument;
    bool focus = flag ? flag->value() : number->int64Value() != 0;
    if (!focus) return kAXErrorCannotComplete;  // focus can be given, not taken away
    if (!i.component) return kAXErrorCannotComplete;
    return request(obj, [&](GError** error) {
      return atspi_component_grab_focus(ATSPI_COMPONENT(obj), error) != FALSE;
    });
  }
  return kAXErrorCannotComplete;
}

AXError AtspiDesktop::getAttributeValueCount(const AXUIElement& e, const std::u16string& attribute,
                                             CFIndex* count) {
  Target target;
  if (AXError rc = resolveAttribute(e, attribute, &target)) return rc;
  if (target.systemWide()) return kAXErrorIllegalArgument;
  AtspiAccessible* obj = target.obj;
  if (attribute == kAXChildrenAttribute || attribute == kWindows) {
    gint n = 0;
    if (AXError rc = request(obj, [&](GError** error) {
          n = atspi_accessible_get_child_count(obj, error);
          return n >= 0;
        })) {
      return rc;
    }
    *count = n;
    return kAXErrorSuccess;
  }
  if (attribute == kAXRowsAttribute) {
    CFTypeRef rows;
    if (AXError rc = elementValue(obj, *target.info, attribute, &rows)) return rc;
    *count = cf::as<CFArray>(rows)->count();
    return kAXErrorSuccess;
  }
  return kAXErrorIllegalArgument;  // not an array
}

}  // namespace atspi_backend
