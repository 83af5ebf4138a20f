// SPDX-License-Identifier: GPL-3.0-or-later
// Argument checks and dispatch to the element's backend, and the wrapped values.
#include "accessibility/ax.h"

#include <cstdio>

namespace {

// Routes each accessibility request to whichever backend must answer it, and packs geometry into
// typed values that can travel as attribute values. Questions about the service as a whole go to
// the one process-wide backend held here, while requests on an element go to the backend that
// element carries, so existing elements keep answering through their own after AXSetBackend
// installs another. Null elements and null out pointers stop here and never reach a backend.
// AXValueCreate and AXValueGetValue pass contents through void pointers, so the kind given must
// match the struct the caller points at.
std::shared_ptr<AccessibilityBackend>& currentBackend() {
  // Built on first use, so it is ready even for a call made during static initialisation. It
  // starts null, and callers must handle that.
  static std::shared_ptr<AccessibilityBackend> backend;
  return backend;
}

// Widens byte by byte without decoding, so it is right only for ASCII text.
std::u16string ascii(const char* text) {
  std::u16string out;
  while (*text) out.push_back(static_cast<char16_t>(*text++));
  return out;
}

}  // namespace

CFTypeID AXUIElementGetTypeID() noexcept {
  // Registered on the first call and then kept, so the ID stays the same for the life of the
  // process.
  static const CFTypeID id = CFRegisterCustomTypeID();
  return id;
}

CFTypeID AXValueGetTypeID() noexcept {
  static const CFTypeID id = CFRegisterCustomTypeID();
  return id;
}

CFTypeID AXUIElement::typeID() const noexcept { return AXUIElementGetTypeID(); }
CFTypeID AXValue::typeID() const noexcept { return AXValueGetTypeID(); }

// Calls new directly because std::make_shared cannot reach the private constructor. The kind is
// not checked: one from 1 to 4 would give a readable value with default contents.
std::shared_ptr<const AXValue> AXValue::opaque(AXValueType kind) {
  return std::shared_ptr<const AXValue>(new AXValue(OpaqueTag{}, kind));
}

// For display only: %g keeps six significant digits, so an x of 1234567 prints as 1.23457e+06 and
// different values can share one text.
std::u16string AXValue::description() const {
  // The rectangle is the longest form: four %g numbers of about 13 characters at most, plus
  // labels, stay well under 160.
  char buf[160];
  switch (kind_) {
    case kAXValueCGPointType:
      std::snprintf(buf, sizeof buf, "{x:%g, y:%g}", rect_.origin.x, rect_.origin.y);
      break;
    case kAXValueCGSizeType:
      std::snprintf(buf, sizeof buf, "{w:%g, h:%g}", rect_.size.width, rect_.size.height);
      break;
    case kAXValueCGRectType:
      std::snprintf(buf, sizeof buf, "{x:%g, y:%g, w:%g, h:%g}", rect_.origin.x, rect_.origin.y,
                    rect_.size.width, rect_.size.height);
      break;
    case kAXValueCFRangeType:
      std::snprintf(buf, sizeof buf, "{location:%lld, length:%lld}",
                    static_cast<long long>(range_.location), static_cast<long long>(range_.length));
      break;
    default:
      std::snprintf(buf, sizeof buf, "<AXValue of kind %u>", kind_);
  }
  return ascii(buf);
}

bool AXValue::equals(const CFType& other) const noexcept {
  auto* o = dynamic_cast<const AXValue*>(&other);
  // Kinds must match before contents are compared: a point {5, 5} and a size {5, 5} are different
  // values.
  if (!o || o->kind_ != kind_) return false;
  switch (kind_) {
    case kAXValueCGPointType:
      return o->rect_.origin.x == rect_.origin.x && o->rect_.origin.y == rect_.origin.y;
    case kAXValueCGSizeType:
      return o->rect_.size.width == rect_.size.width && o->rect_.size.height == rect_.size.height;
    case kAXValueCGRectType:
      return o->rect_.origin.x == rect_.origin.x && o->rect_.origin.y == rect_.origin.y &&
             o->rect_.size.width == rect_.size.width && o->rect_.size.height == rect_.size.height;
    case kAXValueCFRangeType:
      return o->range_.location == range_.location && o->range_.length == range_.length;
    default:
      // Contents of an unknown kind cannot be compared, so such a value equals only itself.
      return this == o;
  }
}

// The caller's out must point to the struct that belongs to kind. Nothing is written when the
// result is false.
bool AXValue::get(AXValueType kind, void* out) const noexcept {
  if (!out || kind != kind_) return false;
  switch (kind_) {
    case kAXValueCGPointType:
      *static_cast<CGPoint*>(out) = rect_.origin;
      return true;
    case kAXValueCGSizeType:
      *static_cast<CGSize*>(out) = rect_.size;
      return true;
    case kAXValueCGRectType:
      *static_cast<CGRect*>(out) = rect_;
      return true;
    case kAXValueCFRangeType:
      *static_cast<CFRange*>(out) = range_;
      return true;
    // Reached when an unknown kind is asked for by its own number: kind 9 read as 9 passes the
    // first check but still has nothing to copy.
    default:
      return false;
  }
}

// Null is accepted and brings back the no-backend behaviour. A replaced backend lives on while
// elements still hold it.
void AXSetBackend(std::shared_ptr<AccessibilityBackend> backend) {
  currentBackend() = std::move(backend);
}

std::shared_ptr<AccessibilityBackend> AXGetBackend() { return currentBackend(); }

// False both without a backend and when the backend reports access off; the caller cannot tell
// which.
bool AXAPIEnabled() {
  auto& backend = currentBackend();
  return backend && backend->apiEnabled();
}

void AXAfterKeyPress(const std::u16string& characters, std::function<void()> then) {
  // Calling an empty std::function throws, so it is dropped here.
  if (!then) return;
  // A copy, not a reference: `then` may run inside the call below, and the backend must outlive it
  // even if `then` installs another.
  auto backend = currentBackend();
  if (backend) {
    backend->afterKeyPress(characters, std::move(then));
  } else {
    then();
  }
}

void AXAfterPendingInput(std::function<void()> then) {
  if (!then) return;
  auto backend = currentBackend();
  if (backend) {
    backend->afterPendingInput(std::move(then));
  } else {
    then();
  }
}

void AXWhenTextChangesLate(std::function<void()> handler) {
  if (auto backend = currentBackend()) backend->whenTextChangesLate(std::move(handler));
}

AXUIElementRef AXUIElementCreateSystemWide() {
  auto& backend = currentBackend();
  // The null given without a backend makes later element calls return kAXErrorIllegalArgument.
  return backend ? backend->createSystemWide() : nullptr;
}

AXError AXUIElementCopyAttributeValue(const AXUIElementRef& element,
                                      const std::u16string& attribute, CFTypeRef* value) {
  if (!element || !value) return kAXErrorIllegalArgument;
  return element->backend().copyAttributeValue(*element, attribute, value);
}

AXError AXUIElementCopyAttributeNames(const AXUIElementRef& element, CFArrayRef* names) {
  if (!element || !names) return kAXErrorIllegalArgument;
  return element->backend().copyAttributeNames(*element, names);
}

AXError AXUIElementCopyActionNames(const AXUIElementRef& element, CFArrayRef* names) {
  if (!element || !names) return kAXErrorIllegalArgument;
  return element->backend().copyActionNames(*element, names);
}

AXError AXUIElementCopyActionDescription(const AXUIElementRef& element,
                                         const std::u16string& action, CFStringRef* description) {
  if (!element || !description) return kAXErrorIllegalArgument;
  return element->backend().copyActionDescription(*element, action, description);
}

AXError AXUIElementPerformAction(const AXUIElementRef& element, const std::u16string& action) {
  if (!element) return kAXErrorIllegalArgument;
  return element->backend().performAction(*element, action);
}

AXError AXUIElementIsAttributeSettable(const AXUIElementRef& element,
                                       const std::u16string& attribute, bool* settable) {
  if (!element || !settable) return kAXErrorIllegalArgument;
  return element->backend().isAttributeSettable(*element, attribute, settable);
}

AXError AXUIElementSetAttributeValue(const AXUIElementRef& element, const std::u16string& attribute,
                                     const CFTypeRef& value) {
  // A null value is refused, so an attribute cannot be cleared this way.
  if (!element || !value) return kAXErrorIllegalArgument;
  return element->backend().setAttributeValue(*element, attribute, value);
}

AXError AXUIElementGetAttributeValueCount(const AXUIElementRef& element,
                                          const std::u16string& attribute, CFIndex* count) {
  if (!element || !count) return kAXErrorIllegalArgument;
  return element->backend().getAttributeValueCount(*element, attribute, count);
}

AXError AXUIElementGetPid(const AXUIElementRef& element, pid_t* pid) {
  if (!element || !pid) return kAXErrorIllegalArgument;
  return element->backend().getPid(*element, pid);
}

AXError AXUIElementCopyElementAtPosition(const AXUIElementRef& element, float x, float y,
                                         AXUIElementRef* result) {
  if (!element || !result) return kAXErrorIllegalArgument;
  return element->backend().copyElementAtPosition(*element, x, y, result);
}

AXValueRef AXValueCreate(AXValueType kind, const void* contents) {
  // The contents are copied below, so the caller's storage need not outlive this call.
  if (!contents) return nullptr;
  switch (kind) {
    case kAXValueCGPointType:
      return std::make_shared<const AXValue>(*static_cast<const CGPoint*>(contents));
    case kAXValueCGSizeType:
      return std::make_shared<const AXValue>(*static_cast<const CGSize*>(contents));
    case kAXValueCGRectType:
      return std::make_shared<const AXValue>(*static_cast<const CGRect*>(contents));
    case kAXValueCFRangeType:
      return std::make_shared<const AXValue>(*static_cast<const CFRange*>(contents));
    // Unknown kinds are refused here; only AXValue::opaque makes them.
    default:
      return nullptr;
  }
}

AXValueType AXValueGetType(const CFTypeRef& value) {
  auto wrapped = cf::as<AXValue>(value);
  return wrapped ? wrapped->kind() : kAXValueIllegalType;
}

bool AXValueGetValue(const CFTypeRef& value, AXValueType kind, void* out) {
  auto wrapped = cf::as<AXValue>(value);
  // Type, kind and null out all fail alike with false, leaving out untouched.
  return wrapped && wrapped->get(kind, out);
}
