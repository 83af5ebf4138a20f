// SPDX-License-Identifier: GPL-3.0-or-later
// The accessibility service: elements of other applications' user interfaces, their attributes,
// actions and wrapped values. Operations keep the service's names; references are RAII handles.
// A backend (the in-memory desktop, or AT-SPI) is chosen when the program starts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/cftypes.h"
#include "foundation/geometry.h"

using AXError = std::int32_t;
// Result codes: 0 is success; each kind of failure has its own nonzero code.
enum : AXError {
  kAXErrorSuccess = 0,
  kAXErrorFailure = 1,               // the service failed for a reason of its own
  kAXErrorIllegalArgument = 2,       // a null element, a missing out value, a bad value
  kAXErrorInvalidUIElement = 3,      // the element no longer exists (its application exited)
  kAXErrorCannotComplete = 4,        // the application did not answer in time, or is hung
  kAXErrorAttributeUnsupported = 5,  // the element has no such attribute
  kAXErrorActionUnsupported = 6,     // the element has no such action
  kAXErrorNoValue = 7,               // the attribute exists but holds no value
  kAXErrorAPIDisabled = 8,           // assistive access is off
  kAXErrorNotImplemented = 9,        // the backend cannot do this
};

using AXValueType = std::uint32_t;
enum : AXValueType {
  kAXValueIllegalType = 0,
  kAXValueCGPointType = 1,
  kAXValueCGSizeType = 2,
  kAXValueCGRectType = 3,
  kAXValueCFRangeType = 4,
};

class AccessibilityBackend;

// One element of a running application, or the system-wide element. Each backend subclasses it.
class AXUIElement : public CFType {
 public:
  explicit AXUIElement(std::shared_ptr<AccessibilityBackend> backend)
      : backend_(std::move(backend)) {}
  CFTypeID typeID() const noexcept override;
  AccessibilityBackend& backend() const noexcept { return *backend_; }

 private:
  std::shared_ptr<AccessibilityBackend> backend_;
};
using AXUIElementRef = std::shared_ptr<const AXUIElement>;

// A wrapped point, size, rectangle or range. A kind outside 1 to 4 can exist (a backend may hand
// one out); its contents cannot be read.
class AXValue final : public CFType {
 public:
  explicit AXValue(CGPoint p) : kind_(kAXValueCGPointType), rect_{p, {}} {}
  explicit AXValue(CGSize s) : kind_(kAXValueCGSizeType), rect_{{}, s} {}
  explicit AXValue(CGRect r) : kind_(kAXValueCGRectType), rect_(r) {}
  explicit AXValue(CFRange r) : kind_(kAXValueCFRangeType), range_(r) {}
  // A wrapped value of a kind this platform does not know.
  static std::shared_ptr<const AXValue> opaque(AXValueType kind);

  CFTypeID typeID() const noexcept override;
  std::u16string description() const override;
  bool equals(const CFType& other) const noexcept override;
  AXValueType kind() const noexcept { return kind_; }
  // Copies the contents out when the kind matches.
  bool get(AXValueType kind, void* out) const noexcept;

 private:
  struct OpaqueTag {};
  AXValue(OpaqueTag, AXValueType kind) : kind_(kind) {}
  AXValueType kind_;
  CGRect rect_{};
  CFRange range_{};
};
using AXValueRef = std::shared_ptr<const AXValue>;

// What a backend provides. The free functions below check their arguments and then call the
// element's own backend.
class AccessibilityBackend {
 public:
  virtual ~AccessibilityBackend() = default;
  virtual bool apiEnabled() = 0;
  virtual AXUIElementRef createSystemWide() = 0;
  virtual AXError copyAttributeValue(const AXUIElement& e, const std::u16string& attribute,
                                     CFTypeRef* value) = 0;
  virtual AXError copyAttributeNames(const AXUIElement& e, CFArrayRef* names) = 0;
  virtual AXError copyActionNames(const AXUIElement& e, CFArrayRef* names) = 0;
  virtual AXError copyActionDescription(const AXUIElement& e, const std::u16string& action,
                                        CFStringRef* description) = 0;
  virtual AXError performAction(const AXUIElement& e, const std::u16string& action) = 0;
  virtual AXError isAttributeSettable(const AXUIElement& e, const std::u16string& attribute,
                                      bool* settable) = 0;
  virtual AXError setAttributeValue(const AXUIElement& e, const std::u16string& attribute,
                                    const CFTypeRef& value) = 0;
  virtual AXError getAttributeValueCount(const AXUIElement& e, const std::u16string& attribute,
                                         CFIndex* count) = 0;
  virtual AXError getPid(const AXUIElement& e, pid_t* pid) = 0;
  virtual AXError copyElementAtPosition(const AXUIElement& e, float x, float y,
                                        AXUIElementRef* element) = 0;
  // See AXAfterKeyPress and AXAfterPendingInput. A backend whose reads always give the
  // applications' present state runs `then` at once.
  virtual void afterKeyPress(const std::u16string& /*characters*/, std::function<void()> then) {
    then();
  }
  virtual void afterPendingInput(std::function<void()> then) { then(); }
  // See AXWhenTextChangesLate. A backend that cannot tell such changes never runs the handler.
  virtual void whenTextChangesLate(std::function<void()> /*handler*/) {}
};

// Chooses the backend for the whole program; done once at start-up.
void AXSetBackend(std::shared_ptr<AccessibilityBackend> backend);
std::shared_ptr<AccessibilityBackend> AXGetBackend();

// Attribute, role and action names.
inline constexpr char16_t kAXRoleAttribute[] = u"AXRole";
inline constexpr char16_t kAXValueAttribute[] = u"AXValue";
inline constexpr char16_t kAXSelectedTextRangeAttribute[] = u"AXSelectedTextRange";
inline constexpr char16_t kAXFocusedUIElementAttribute[] = u"AXFocusedUIElement";
inline constexpr char16_t kAXParentAttribute[] = u"AXParent";
inline constexpr char16_t kAXTitleAttribute[] = u"AXTitle";
inline constexpr char16_t kAXPositionAttribute[] = u"AXPosition";
inline constexpr char16_t kAXSizeAttribute[] = u"AXSize";
inline constexpr char16_t kAXDescriptionAttribute[] = u"AXDescription";
inline constexpr char16_t kAXChildrenAttribute[] = u"AXChildren";
inline constexpr char16_t kAXRowsAttribute[] = u"AXRows";
inline constexpr char16_t kAXTextAreaRole[] = u"AXTextArea";
inline constexpr char16_t kAXApplicationRole[] = u"AXApplication";

// The platform's name constants for the same attributes and roles.
inline constexpr const char16_t* NSAccessibilityRoleAttribute = kAXRoleAttribute;
inline constexpr const char16_t* NSAccessibilityParentAttribute = kAXParentAttribute;
inline constexpr const char16_t* NSAccessibilityTitleAttribute = kAXTitleAttribute;
inline constexpr const char16_t* NSAccessibilityPositionAttribute = kAXPositionAttribute;
inline constexpr const char16_t* NSAccessibilitySizeAttribute = kAXSizeAttribute;
inline constexpr const char16_t* NSAccessibilityDescriptionAttribute = kAXDescriptionAttribute;
inline constexpr const char16_t* NSAccessibilityChildrenAttribute = kAXChildrenAttribute;
inline constexpr const char16_t* NSAccessibilityRowsAttribute = kAXRowsAttribute;
inline constexpr const char16_t* NSAccessibilityApplicationRole = kAXApplicationRole;

bool AXAPIEnabled();
AXUIElementRef AXUIElementCreateSystemWide();
// On failure every out value is left as the caller preset it.
AXError AXUIElementCopyAttributeValue(const AXUIElementRef& element,
                                      const std::u16string& attribute, CFTypeRef* value);
AXError AXUIElementCopyAttributeNames(const AXUIElementRef& element, CFArrayRef* names);
AXError AXUIElementCopyActionNames(const AXUIElementRef& element, CFArrayRef* names);
AXError AXUIElementCopyActionDescription(const AXUIElementRef& element,
                                         const std::u16string& action, CFStringRef* description);
AXError AXUIElementPerformAction(const AXUIElementRef& element, const std::u16string& action);
AXError AXUIElementIsAttributeSettable(const AXUIElementRef& element,
                                       const std::u16string& attribute, bool* settable);
AXError AXUIElementSetAttributeValue(const AXUIElementRef& element, const std::u16string& attribute,
                                     const CFTypeRef& value);
AXError AXUIElementGetAttributeValueCount(const AXUIElementRef& element,
                                          const std::u16string& attribute, CFIndex* count);
AXError AXUIElementGetPid(const AXUIElementRef& element, pid_t* pid);
// A global monitor hears a key press at about the time the focused application receives it, and
// the application takes it in a little later. AXAfterKeyPress runs `then` once the application
// with the keyboard focus has taken in the key press just heard (which produced `characters`),
// so that what `then` reads is the state that the key left. Calls run from the main loop, in the
// order they were asked for, possibly before AXAfterKeyPress returns. With no backend, at once.
void AXAfterKeyPress(const std::u16string& characters, std::function<void()> then);
// Other input (a mouse press): `then` runs after every key press still waiting, and waits for
// nothing itself.
void AXAfterPendingInput(std::function<void()> then);
// An application may change the text a little after it has taken a key in (it corrects the word
// once the key's own changes are done). When it changes the text that the last AXAfterKeyPress
// steps read, before the selection (or the caret) they read, with no key since, `handler` runs once
// that change is complete, from the main loop, in turn with the input: its reads show the changed
// text as the next key's would. Replaces the handler set before; an empty one stops it.
void AXWhenTextChangesLate(std::function<void()> handler);
// x and y in Carbon screen coordinates (origin at the primary screen's top left).
AXError AXUIElementCopyElementAtPosition(const AXUIElementRef& element, float x, float y,
                                         AXUIElementRef* result);

// A new wrapped value of a kind from 1 to 4 holding the contents; absent for other kinds or
// null contents.
AXValueRef AXValueCreate(AXValueType kind, const void* contents);
// The kind of a wrapped value; 0 for anything else, absent included.
AXValueType AXValueGetType(const CFTypeRef& value);
// Copies the contents into out when the value is wrapped and of that kind.
bool AXValueGetValue(const CFTypeRef& value, AXValueType kind, void* out);

CFTypeID AXUIElementGetTypeID() noexcept;
CFTypeID AXValueGetTypeID() noexcept;
