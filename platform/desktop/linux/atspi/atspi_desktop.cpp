// SPDX-License-Identifier: GPL-3.0-or-later
// The AT-SPI2 backend: elements are libatspi objects; attributes come from the interfaces each
// object has; text offsets are converted to UTF-16 units; the focused element follows focus and
// text events; an application that stops answering is marked hung and left alone until it answers
// a probe again. This file holds the connection to the accessibility bus, the element handle and
// the opening every operation shares.
#include "desktop/linux/atspi/atspi_desktop.h"

#include <cstring>
#include <string>

#include "desktop/linux/atspi/atspi_desktop_p.h"
#include "foundation/ustring.h"

namespace atspi_backend {

namespace {

// The events the focused element is followed by: focus itself, and the caret and text changes of
// text that some toolkits announce without announcing focus on it; role changes, which drop what
// is kept of an element; and the changes that drop the answers kept for an application (see
// Applications::changes). Qt 6 announces that its window lost the focus to another program (as a
// deactivation and as the window's "active" state) only to listeners of window events.
constexpr const char* kEventTypes[] = {"object:state-changed:focused",
                                       "object:text-caret-moved",
                                       "object:text-changed",
                                       "object:text-selection-changed",
                                       "object:property-change:accessible-role",
                                       "object:children-changed",
                                       "object:state-changed:showing",
                                       "object:state-changed:active",
                                       "object:state-changed:defunct",
                                       "object:property-change:accessible-parent",
                                       "object:property-change:accessible-name",
                                       "window:activate",
                                       "window:deactivate"};

}  // namespace

const KeptQuarks& quarks() {
  static const KeptQuarks q{g_quark_from_static_string("deskcraft-ax-info"),
                            g_quark_from_static_string("deskcraft-ax-parent"),
                            g_quark_from_static_string("deskcraft-ax-title"),
                            g_quark_from_static_string("deskcraft-ax-focus")};
  return q;
}

std::u16string AtspiElement::description() const {
  if (!obj_) return u"<AXUIElement system-wide>";
  const char* name = busNameOf(obj_.get());
  const char* path = pathOf(obj_.get());
  std::string text =
      std::string("<AXUIElement ") + (name ? name : "?") + " " + (path ? path : "?") + ">";
  return ustr::fromUtf8(text);
}

bool AtspiElement::equals(const CFType& other) const noexcept {
  auto* o = dynamic_cast<const AtspiElement*>(&other);
  if (!o || &o->backend() != &backend()) return false;
  if (obj_.get() == o->obj_.get()) return true;
  if (!obj_ || !o->obj_) return false;
  const char* p1 = pathOf(obj_.get());
  const char* p2 = pathOf(o->obj_.get());
  return sameApplication(obj_.get(), o->obj_.get()) && p1 && p2 && std::strcmp(p1, p2) == 0;
}

AtspiDesktop::~AtspiDesktop() {
  if (wakeSource_) g_source_remove(wakeSource_);
  if (announcementBus_) {
    dbus_connection_remove_filter(announcementBus_, &AtspiDesktop::announcementFilter, this);
  }
  if (listener_) {
    // libatspi keeps the callback and this object's address until told otherwise; telling the
    // registry may fail when the bus has gone, which does no harm.
    for (const char* type : kEventTypes) {
      atspi_event_listener_deregister(listener_.get(), type, nullptr);
    }
  }
}

// Connects on first use. libatspi ends the process (g_error) when it is used without a bus, so
// nothing of it is called until the bus has been reached; a missing bus is tried again now and
// then, as it may be started later.
bool AtspiDesktop::ready() {
  if (initialized_) return true;
  auto now = Clock::now();
  if (lastAttempt_ != Clock::time_point{} && now - lastAttempt_ < std::chrono::seconds(2)) {
    return false;
  }
  lastAttempt_ = now;
  DBusConnection* bus = atspi_get_a11y_bus();
  if (!bus) return false;
  apps_.attach(bus);
  if (options_.followAnnouncements) {
    dbus_connection_add_filter(bus, &AtspiDesktop::announcementFilter, this, nullptr);
    announcementBus_ = bus;
  }
  atspi_init();
  // No longer start-up allowance: a program that is starting is no more exempt from hanging.
  atspi_set_timeout(static_cast<gint>(options_.callTimeout.count()), 0);
  listener_ = GRef<AtspiEventListener>::adopt(
      atspi_event_listener_new(&AtspiDesktop::onEvent, this, nullptr));
  for (const char* type : kEventTypes) {
    atspi_event_listener_register(listener_.get(), type, nullptr);
  }
  initialized_ = true;
  return true;
}

AXError AtspiDesktop::resolve(const AXUIElement& e, Target* out, bool readInfo) {
  auto* element = dynamic_cast<const AtspiElement*>(&e);
  if (!element || &element->backend() != this) return kAXErrorIllegalArgument;
  if (!ready()) return kAXErrorAPIDisabled;
  Target target{element->object(), nullptr};
  if (readInfo && !target.systemWide()) {
    if (AXError rc = infoOf(target.obj, &target.info)) return rc;
  }
  *out = std::move(target);
  return kAXErrorSuccess;
}

AXError AtspiDesktop::resolveAttribute(const AXUIElement& e, const std::u16string& attribute,
                                       Target* out) {
  if (AXError rc = resolve(e, out)) return rc;
  bool has = out->systemWide() ? listed(systemWideAttributeNames(), attribute)
                               : listed(attributeNames(*out->info), attribute);
  return has ? kAXErrorSuccess : kAXErrorAttributeUnsupported;
}

CFArrayRef AtspiDesktop::elementArray(const std::vector<Object>& objects) {
  std::vector<CFTypeRef> items;
  items.reserve(objects.size());
  for (const Object& o : objects) items.push_back(element(o.get()));
  return cf::array(std::move(items));
}

AXError AtspiDesktop::getPid(const AXUIElement& e, pid_t* pid) {
  Target target;
  if (AXError rc = resolve(e, &target, false)) return rc;
  if (target.systemWide()) return kAXErrorIllegalArgument;
  return apps_.processOf(target.obj, pid);
}

}  // namespace atspi_backend

std::shared_ptr<AccessibilityBackend> makeAtspiBackend(const AtspiBackendOptions& options) {
  return std::make_shared<atspi_backend::AtspiDesktop>(options);
}
