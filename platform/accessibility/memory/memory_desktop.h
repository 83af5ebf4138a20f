// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory desktop: a scripted accessibility service with applications, element trees,
// attribute names lists, settable flags, actions, focus and a hit test. It counts every request
// per operation and can be told to fail any of them. Tests and the simulated desktop use it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/ax.h"

class MemoryDesktop final : public AccessibilityBackend,
                            public std::enable_shared_from_this<MemoryDesktop> {
 public:
  using Id = std::uint64_t;  // 0 stands for no element
  static constexpr Id kNone = 0;

  enum class Op {
    apiEnabled,
    createSystemWide,
    copyAttributeValue,
    copyAttributeNames,
    copyActionNames,
    copyActionDescription,
    performAction,
    isAttributeSettable,
    setAttributeValue,
    getAttributeValueCount,
    getPid,
    copyElementAtPosition,
  };
  static constexpr std::size_t kOpCount = 12;

  static std::shared_ptr<MemoryDesktop> create();

  // --- Building the desktop -------------------------------------------------------------------
  // An application element: role "AXApplication", its title when one is given (otherwise it
  // lists no "AXTitle"), and its process id.
  Id addApplication(std::optional<std::u16string> title, pid_t pid);
  // An element below a parent (kNone for a free-standing element). It lists "AXRole" when a role
  // is given and "AXParent" when it has a parent; it takes its parent's process id.
  Id addElement(Id parent, std::optional<std::u16string> role);
  // Sets an attribute's value and lists the name (appended at the end when new). A null value
  // keeps the name listed but makes reads fail with kAXErrorNoValue. An unlisted attribute still
  // answers direct reads but is missing from the names list.
  enum class Listing { listed, unlisted };
  void setAttribute(Id id, const std::u16string& name, CFTypeRef value,
                    Listing listing = Listing::listed);
  // An attribute whose value is another element of this desktop (a parent, a focused element).
  void setElementAttribute(Id id, const std::u16string& name, Id target);
  // "AXChildren": an array of elements of this desktop.
  void setChildren(Id id, const std::vector<Id>& children);
  void removeAttribute(Id id, const std::u16string& name);
  // Makes the names request fail without writing anything (the service "wrote none").
  void setNamesUnavailable(Id id, bool unavailable);
  void setSettable(Id id, const std::u16string& name, bool settable);
  // An action, with a description or none.
  void addAction(Id id, const std::u16string& name, std::optional<std::u16string> description);
  // The system-wide element's "AXFocusedUIElement"; kNone removes it.
  void setFocusedElement(Id id);
  void setAPIEnabled(bool enabled) { apiEnabled_ = enabled; }
  // The element and its descendants vanish, as when an application exits: every later request
  // on them fails with kAXErrorInvalidUIElement.
  void removeElement(Id id);

  // A handle to an element (the system-wide element is systemWideId()).
  AXUIElementRef element(Id id);
  Id systemWideId() const noexcept { return kSystemWide; }
  // The id behind a handle of this desktop, or kNone.
  Id idOf(const AXUIElementRef& element) const;
  // The current value of an attribute as stored (for checking what a set did).
  CFTypeRef storedValue(Id id, const std::u16string& name) const;
  // Actions performed so far, in order, as (element, action).
  const std::vector<std::pair<Id, std::u16string>>& performedActions() const { return performed_; }

  // --- Observing requests ---------------------------------------------------------------------
  int requestCount(Op op) const { return counts_[static_cast<std::size_t>(op)]; }
  // Value requests for one attribute name.
  int valueRequestCount(const std::u16string& attribute) const;
  void resetCounts();
  // The position asked by the last element-at-position request.
  std::optional<CGPoint> lastPositionAsked() const { return lastPosition_; }

  // --- Failing requests -----------------------------------------------------------------------
  // Requests of an operation fail with the code: for one element (kNone: any) and one attribute
  // or action name (empty: any), for the given number of times (-1: always).
  void failRequests(Op op, AXError code, Id element = kNone, const std::u16string& name = u"",
                    int times = -1);
  void clearFailures() { failures_.clear(); }

  // --- AccessibilityBackend -------------------------------------------------------------------
  bool apiEnabled() override;
  AXUIElementRef createSystemWide() override;
  AXError copyAttributeValue(const AXUIElement& e, const std::u16string& attribute,
                             CFTypeRef* value) override;
  AXError copyAttributeNames(const AXUIElement& e, CFArrayRef* names) override;
  AXError copyActionNames(const AXUIElement& e, CFArrayRef* names) override;
  AXError copyActionDescription(const AXUIElement& e, const std::u16string& action,
                                CFStringRef* description) override;
  AXError performAction(const AXUIElement& e, const std::u16string& action) override;
  AXError isAttributeSettable(const AXUIElement& e, const std::u16string& attribute,
                              bool* settable) override;
  AXError setAttributeValue(const AXUIElement& e, const std::u16string& attribute,
                            const CFTypeRef& value) override;
  AXError getAttributeValueCount(const AXUIElement& e, const std::u16string& attribute,
                                 CFIndex* count) override;
  AXError getPid(const AXUIElement& e, pid_t* pid) override;
  AXError copyElementAtPosition(const AXUIElement& e, float x, float y,
                                AXUIElementRef* element) override;

 private:
  static constexpr Id kSystemWide = 1;

  // Values are stored without element handles (a handle holds the desktop, which would make a
  // cycle): elements are kept as ids and turned into handles when read.
  struct Attribute {
    std::u16string name;
    CFTypeRef value;
    std::optional<Id> element;
    std::optional<std::vector<Id>> elements;
    bool listed = true;
    bool settable = false;
    bool hasValue() const { return value || element || elements; }
  };
  struct Action {
    std::u16string name;
    std::optional<std::u16string> description;
  };
  struct Node {
    pid_t pid = 0;
    bool alive = true;
    bool namesUnavailable = false;
    Id parent = kNone;
    std::vector<Attribute> attributes;
    std::vector<Action> actions;
  };
  struct Failure {
    Op op;
    AXError code;
    Id element;
    std::u16string name;
    int remaining;
  };

  MemoryDesktop();
  Node& node(Id id);
  const Node* find(Id id) const;
  Attribute* findAttribute(Id id, const std::u16string& name);
  Attribute& attribute(Id id, const std::u16string& name);
  // Counts the request and tells whether it must fail (and with which code).
  AXError enter(Op op, Id element, const std::u16string& name);
  // Resolves a handle to a live node: kAXErrorSuccess or the code to return.
  AXError resolve(const AXUIElement& e, Id* id) const;
  CFTypeRef readValue(const Attribute& attribute);

  std::map<Id, Node> nodes_;
  Id nextId_ = kSystemWide + 1;
  bool apiEnabled_ = true;
  std::array<int, kOpCount> counts_{};
  std::map<std::u16string, int> valueCounts_;
  std::vector<Failure> failures_;
  std::vector<std::pair<Id, std::u16string>> performed_;
  std::optional<CGPoint> lastPosition_;
};
