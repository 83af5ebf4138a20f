// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory desktop's bookkeeping and its answers to each request.
#include "accessibility/memory/memory_desktop.h"

#include <algorithm>

namespace {

// Plays a whole desktop of applications from nodes kept in a map by id, with failures that can be
// planned ahead. Setup calls such as addElement and setAttribute edit nodes directly. A request on
// an element brings a handle, which holds just an id and a share of the desktop; resolve turns it
// into a live node's id, enter counts the request and may answer with a planned failure, and only
// then is the node consulted. Links between elements are stored as ids and become handles when
// read. removeElement marks nodes dead but keeps them, so old handles fail with
// kAXErrorInvalidUIElement.
class MemoryElement final : public AXUIElement {
 public:
  MemoryElement(std::shared_ptr<AccessibilityBackend> backend, MemoryDesktop::Id id)
      : AXUIElement(std::move(backend)), id_(id) {}
  MemoryDesktop::Id id() const noexcept { return id_; }
  std::u16string description() const override {
    std::string text = "<MemoryElement " + std::to_string(id_) + ">";
    return std::u16string(text.begin(), text.end());
  }
  // Each read makes a new handle, so pointers cannot show that two handles mean the same element.
  // The desktop is compared too, because two desktops can use the same id.
  bool equals(const CFType& other) const noexcept override {
    auto* o = dynamic_cast<const MemoryElement*>(&other);
    return o && &o->backend() == &backend() && o->id_ == id_;
  }

 private:
  MemoryDesktop::Id id_;
};

}  // namespace

// The desktop must be owned by a shared_ptr from the start, since element() calls
// shared_from_this.
std::shared_ptr<MemoryDesktop> MemoryDesktop::create() {
  return std::shared_ptr<MemoryDesktop>(new MemoryDesktop());
}

MemoryDesktop::MemoryDesktop() {
  // This node exists from the start, so createSystemWide and setFocusedElement have something to
  // work on before any application is added.
  Node& systemWide = nodes_[kSystemWide];
  systemWide.attributes.push_back({kAXRoleAttribute, cf::string(u"AXSystemWide"), {}, {}});
}

// Throws std::out_of_range for an unknown id. Request methods call it only after resolve has
// accepted the id; setup calls rely on the caller passing a real one.
MemoryDesktop::Node& MemoryDesktop::node(Id id) { return nodes_.at(id); }

// For ids that may be unknown. Dead nodes are returned too, so callers that care must check alive.
const MemoryDesktop::Node* MemoryDesktop::find(Id id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

// The pointer leads into the node's vector and holds only until an attribute is added to or
// removed from that node.
MemoryDesktop::Attribute* MemoryDesktop::findAttribute(Id id, const std::u16string& name) {
  auto& attributes = node(id).attributes;
  auto it = std::find_if(attributes.begin(), attributes.end(),
                         [&](const Attribute& a) { return a.name == name; });
  return it == attributes.end() ? nullptr : &*it;
}

// Adds the attribute empty when it is missing, which keeps names unique within a node. Until a
// value is set, reading it gives kAXErrorNoValue, not kAXErrorAttributeUnsupported.
MemoryDesktop::Attribute& MemoryDesktop::attribute(Id id, const std::u16string& name) {
  if (Attribute* existing = findAttribute(id, name)) return *existing;
  node(id).attributes.push_back(Attribute{name, nullptr, {}, {}});
  return node(id).attributes.back();
}

MemoryDesktop::Id MemoryDesktop::addApplication(std::optional<std::u16string> title, pid_t pid) {
  Id id = nextId_++;
  nodes_[id].pid = pid;
  setAttribute(id, kAXRoleAttribute, cf::string(kAXApplicationRole));
  // Without a title the attribute does not exist at all, so asking for it gives
  // kAXErrorAttributeUnsupported.
  if (title) setAttribute(id, kAXTitleAttribute, cf::string(*title));
  return id;
}

MemoryDesktop::Id MemoryDesktop::addElement(Id parent, std::optional<std::u16string> role) {
  Id id = nextId_++;
  Node& n = nodes_[id];
  n.parent = parent;
  // The pid is copied once from the parent, so getPid need not climb to the application.
  if (const Node* p = find(parent)) n.pid = p->pid;
  if (role) setAttribute(id, kAXRoleAttribute, cf::string(*role));
  // Only the upward link is made. The parent's AXChildren stays as it was until setChildren is
  // called.
  if (parent != kNone) setElementAttribute(id, kAXParentAttribute, parent);
  return id;
}

void MemoryDesktop::setAttribute(Id id, const std::u16string& name, CFTypeRef value,
                                 Listing listing) {
  Attribute& a = attribute(id, name);
  a.value = std::move(value);
  // An attribute holds a value, one element or a list of elements. readValue looks at the element
  // and the list first, so a leftover one would hide the new value.
  a.element.reset();
  a.elements.reset();
  // An unlisted attribute can still be read and set by name; copyAttributeNames just leaves it
  // out.
  a.listed = listing == Listing::listed;
}

void MemoryDesktop::setElementAttribute(Id id, const std::u16string& name, Id target) {
  Attribute& a = attribute(id, name);
  a.value = nullptr;
  a.elements.reset();
  // Kept as an id because a stored handle would share ownership of this desktop, which would then
  // keep itself alive.
  a.element = target;
  a.listed = true;
}

// Sets what AXChildren reports and nothing more: the children's own parent links are not changed.
// An empty list reads as an empty array, not as a missing value.
void MemoryDesktop::setChildren(Id id, const std::vector<Id>& children) {
  Attribute& a = attribute(id, kAXChildrenAttribute);
  a.value = nullptr;
  a.element.reset();
  a.elements = children;
  a.listed = true;
}

void MemoryDesktop::removeAttribute(Id id, const std::u16string& name) {
  auto& attributes = node(id).attributes;
  std::erase_if(attributes, [&](const Attribute& a) { return a.name == name; });
}

// Makes copyAttributeNames fail with kAXErrorFailure while single attributes stay readable.
void MemoryDesktop::setNamesUnavailable(Id id, bool unavailable) {
  node(id).namesUnavailable = unavailable;
}

void MemoryDesktop::setSettable(Id id, const std::u16string& name, bool settable) {
  // Naming a missing attribute here creates it, without a value.
  attribute(id, name).settable = settable;
}

// Repeated names are not merged: copyActionNames lists both, while description lookups stop at the
// first.
void MemoryDesktop::addAction(Id id, const std::u16string& name,
                              std::optional<std::u16string> description) {
  node(id).actions.push_back({name, std::move(description)});
}

void MemoryDesktop::setFocusedElement(Id id) {
  if (id == kNone) {
    // With no focus the attribute is gone, so reading it gives kAXErrorAttributeUnsupported.
    removeAttribute(kSystemWide, kAXFocusedUIElementAttribute);
  } else {
    setElementAttribute(kSystemWide, kAXFocusedUIElementAttribute, id);
  }
}

// Kills the element and everything below it, following parent links and not AXChildren. With
// window 5 in application 4 and button 6 in the window, removing 4 marks 4, finds 5, marks it,
// then finds 6.
void MemoryDesktop::removeElement(Id id) {
  std::vector<Id> doomed{id};
  while (!doomed.empty()) {
    Id next = doomed.back();
    doomed.pop_back();
    auto it = nodes_.find(next);
    // Skipping unknown and dead nodes makes a second removal harmless and ends the walk even if
    // parent links form a loop.
    if (it == nodes_.end() || !it->second.alive) continue;
    it->second.alive = false;
    for (auto& [childId, child] : nodes_) {
      if (child.parent == next && child.alive) doomed.push_back(childId);
    }
  }
}

// The id is not checked here; a handle to an unknown or removed element fails later, in resolve.
AXUIElementRef MemoryDesktop::element(Id id) {
  return std::make_shared<const MemoryElement>(shared_from_this(), id);
}

// Gives kNone for null, for another backend's element and for one from another desktop.
MemoryDesktop::Id MemoryDesktop::idOf(const AXUIElementRef& e) const {
  auto* m = dynamic_cast<const MemoryElement*>(e.get());
  return m && &m->backend() == this ? m->id() : kNone;
}

// Looks behind the service: no counting, no planned failures, and dead nodes answer too.
// Attributes that hold element links give null here, although a request would return handles.
CFTypeRef MemoryDesktop::storedValue(Id id, const std::u16string& name) const {
  const Node* n = find(id);
  if (!n) return nullptr;
  for (const Attribute& a : n->attributes) {
    if (a.name == name) return a.value;
  }
  return nullptr;
}

int MemoryDesktop::valueRequestCount(const std::u16string& attribute) const {
  auto it = valueCounts_.find(attribute);
  return it == valueCounts_.end() ? 0 : it->second;
}

// Planned failures and the list of performed actions are kept.
void MemoryDesktop::resetCounts() {
  counts_.fill(0);
  valueCounts_.clear();
}

// A kNone element or an empty name matches any. Positive times run out, negative ones never do,
// and zero never fires. The earliest matching rule wins, so a rule with kAXErrorSuccess and times
// 1, followed by a failing one with times -1, lets the first request through and fails the rest.
void MemoryDesktop::failRequests(Op op, AXError code, Id element, const std::u16string& name,
                                 int times) {
  failures_.push_back({op, code, element, name, times});
}

AXError MemoryDesktop::enter(Op op, Id element, const std::u16string& name) {
  // Counted before any rule is looked at, so failed requests count as well.
  ++counts_[static_cast<std::size_t>(op)];
  if (op == Op::copyAttributeValue) ++valueCounts_[name];
  for (Failure& f : failures_) {
    if (f.op != op || f.remaining == 0) continue;
    if (f.element != kNone && f.element != element) continue;
    if (!f.name.empty() && f.name != name) continue;
    // Only the rule that answers is used up; later matching rules keep their count.
    if (f.remaining > 0) --f.remaining;
    return f.code;
  }
  return kAXErrorSuccess;
}

// A handle that is not from this desktop is a bad argument, while one whose node is dead or
// unknown is an invalid element. The id is written only on success, so callers keep their kNone
// otherwise.
AXError MemoryDesktop::resolve(const AXUIElement& e, Id* id) const {
  auto* m = dynamic_cast<const MemoryElement*>(&e);
  if (!m || &m->backend() != this) return kAXErrorIllegalArgument;
  const Node* n = find(m->id());
  if (!n || !n->alive) return kAXErrorInvalidUIElement;
  *id = m->id();
  return kAXErrorSuccess;
}

CFTypeRef MemoryDesktop::readValue(const Attribute& a) {
  if (a.element) {
    const Node* target = find(*a.element);
    // A dead target still gives a handle, which then fails when used. Only an id that never
    // existed reads as no value.
    return target ? element(*a.element) : nullptr;
  }
  if (a.elements) {
    std::vector<CFTypeRef> items;
    for (Id child : *a.elements) items.push_back(element(child));
    return cf::array(std::move(items));
  }
  return a.value;
}

bool MemoryDesktop::apiEnabled() {
  // Only the counting matters here: a bool has no room for an error code, so the result of enter
  // is dropped.
  enter(Op::apiEnabled, kNone, u"");
  return apiEnabled_;
}

AXUIElementRef MemoryDesktop::createSystemWide() {
  enter(Op::createSystemWide, kNone, u"");
  // Works with access off too; the requests made on the handle then give kAXErrorAPIDisabled.
  return element(kSystemWide);
}

AXError MemoryDesktop::copyAttributeValue(const AXUIElement& e, const std::u16string& name,
                                          CFTypeRef* value) {
  Id id = kNone;
  AXError rc = resolve(e, &id);
  // Runs even when resolve failed, so that the request is counted. The id is then kNone, which
  // only rules for any element match. The bad handle is reported ahead of a planned failure, and
  // that ahead of disabled access; the other element requests keep the same order.
  AXError injected = enter(Op::copyAttributeValue, id, name);
  if (rc != kAXErrorSuccess) return rc;
  if (injected != kAXErrorSuccess) return injected;
  if (!apiEnabled_) return kAXErrorAPIDisabled;
  Attribute* a = findAttribute(id, name);
  if (!a) return kAXErrorAttributeUnsupported;
  CFTypeRef v = readValue(*a);
  if (!v) return kAXErrorNoValue;
  *value = std::move(v);
  return kAXErrorSuccess;
}

AXError MemoryDesktop::copyAttributeNames(const AXUIElement& e, CFArrayRef* names) {
  Id id = kNone;
  AXError rc = resolve(e, &id);
  AXError injected = enter(Op::copyAttributeNames, id, u"");
  if (rc != kAXErrorSuccess) return rc;
  if (injected != kAXErrorSuccess) return injected;
  if (!apiEnabled_) return kAXErrorAPIDisabled;
  const Node& n = node(id);
  if (n.namesUnavailable) return kAXErrorFailure;
  std::vector<std::u16string> list;
  // Names come out in the order in which the attributes were first created.
  for (const Attribute& a : n.attributes) {
    if (a.listed) list.push_back(a.name);
  }
  *names = cf::stringArray(list);
  return kAXErrorSuccess;
}

AXError MemoryDesktop::copyActionNames(const AXUIElement& e, CFArrayRef* names) {
  Id id = kNone;
  AXError rc = resolve(e, &id);
  AXError injected = enter(Op::copyActionNames, id, u"");
  if (rc != kAXErrorSuccess) return rc;
  if (injected != kAXErrorSuccess) return injected;
  if (!apiEnabled_) return kAXErrorAPIDisabled;
  std::vector<std::u16string> list;
  for (const Action& a : node(id).actions) list.push_back(a.name);
  *names = cf::stringArray(list);
  return kAXErrorSuccess;
}

AXError MemoryDesktop::copyActionDescription(const AXUIElement& e, const std::u16string& action,
                                             CFStringRef* description) {
  Id id = kNone;
  AXError rc = resolve(e, &id);
  AXError injected = enter(Op::copyActionDescription, id, action);
  if (rc != kAXErrorSuccess) return rc;
  if (injected != kAXErrorSuccess) return injected;
  if (!apiEnabled_) return kAXErrorAPIDisabled;
  for (const Action& a : node(id).actions) {
    if (a.name != action) continue;
    // The action exists but has nothing to say, which differs from the kAXErrorActionUnsupported
    // given for an unknown action.
    if (!a.description) return kAXErrorNoValue;
    *description = cf::string(*a.description);
    return kAXErrorSuccess;
  }
  return kAXErrorActionUnsupported;
}

AXError MemoryDesktop::performAction(const AXUIElement& e, const std::u16string& action) {
  Id id = kNone;
  AXError rc = resolve(e, &id);
  AXError injected = enter(Op::performAction, id, action);
  if (rc != kAXErrorSuccess) return rc;
  if (injected != kAXErrorSuccess) return injected;
  if (!apiEnabled_) return kAXErrorAPIDisabled;
  for (const Action& a : node(id).actions) {
    if (a.name == action) {
      // Performing an action changes no node; it is only recorded, with its element, once every
      // check has passed.
      performed_.emplace_back(id, action);
      return kAXErrorSuccess;
    }
  }
  return kAXErrorActionUnsupported;
}

AXError MemoryDesktop::isAttributeSettable(const AXUIElement& e, const std::u16string& name,
                                           bool* settable) {
  Id id = kNone;
  AXError rc = resolve(e, &id);
  AXError injected = enter(Op::isAttributeSettable, id, name);
  if (rc != kAXErrorSuccess) return rc;
  if (injected != kAXErrorSuccess) return injected;
  if (!apiEnabled_) return kAXErrorAPIDisabled;
  Attribute* a = findAttribute(id, name);
  if (!a) return kAXErrorAttributeUnsupported;
  *settable = a->settable;
  return kAXErrorSuccess;
}

AXError MemoryDesktop::setAttributeValue(const AXUIElement& e, const std::u16string& name,
                                         const CFTypeRef& value) {
  Id id = kNone;
  AXError rc = resolve(e, &id);
  AXError injected = enter(Op::setAttributeValue, id, name);
  if (rc != kAXErrorSuccess) return rc;
  if (injected != kAXErrorSuccess) return injected;
  if (!apiEnabled_) return kAXErrorAPIDisabled;
  Attribute* a = findAttribute(id, name);
  if (!a) return kAXErrorAttributeUnsupported;
  // An attribute that exists but is not settable gives kAXErrorCannotComplete, distinct from a
  // missing one.
  if (!a->settable) return kAXErrorCannotComplete;
  a->value = value;
  // Any old link must go, or readValue would return it in place of the new value.
  a->element.reset();
  a->elements.reset();
  return kAXErrorSuccess;
}

AXError MemoryDesktop::getAttributeValueCount(const AXUIElement& e, const std::u16string& name,
                                              CFIndex* count) {
  Id id = kNone;
  AXError rc = resolve(e, &id);
  AXError injected = enter(Op::getAttributeValueCount, id, name);
  if (rc != kAXErrorSuccess) return rc;
  if (injected != kAXErrorSuccess) return injected;
  if (!apiEnabled_) return kAXErrorAPIDisabled;
  Attribute* a = findAttribute(id, name);
  if (!a) return kAXErrorAttributeUnsupported;
  // Element lists are not in value, so they are counted from their ids without making handles.
  if (a->elements) {
    *count = static_cast<CFIndex>(a->elements->size());
    return kAXErrorSuccess;
  }
  if (auto array = cf::as<CFArray>(a->value)) {
    *count = array->count();
    return kAXErrorSuccess;
  }
  // A single element, a plain value or an empty attribute has no count.
  return kAXErrorIllegalArgument;
}

AXError MemoryDesktop::getPid(const AXUIElement& e, pid_t* pid) {
  Id id = kNone;
  AXError rc = resolve(e, &id);
  AXError injected = enter(Op::getPid, id, u"");
  if (rc != kAXErrorSuccess) return rc;
  if (injected != kAXErrorSuccess) return injected;
  if (!apiEnabled_) return kAXErrorAPIDisabled;
  // The system-wide element belongs to no process.
  if (id == kSystemWide) return kAXErrorIllegalArgument;
  *pid = node(id).pid;
  return kAXErrorSuccess;
}

// The handle is checked but does not narrow the search: an application's handle can return an
// element of another application.
AXError MemoryDesktop::copyElementAtPosition(const AXUIElement& e, float x, float y,
                                             AXUIElementRef* result) {
  Id id = kNone;
  AXError rc = resolve(e, &id);
  AXError injected = enter(Op::copyElementAtPosition, id, u"");
  if (rc != kAXErrorSuccess) return rc;
  if (injected != kAXErrorSuccess) return injected;
  if (!apiEnabled_) return kAXErrorAPIDisabled;
  // Recorded before the search, so a point that hits nothing is kept too.
  lastPosition_ = CGPoint{x, y};
  // The topmost element is the one added last among those whose frame holds the point.
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
    // Ids grow as elements are added and the map is ordered by id, so walking backwards meets the
    // newest first.
    const auto& [candidate, n] = *it;
    if (!n.alive) continue;
    CGPoint origin{};
    CGSize size{};
    bool hasOrigin = false;
    bool hasSize = false;
    for (const Attribute& a : n.attributes) {
      // Kinds 1 and 2 are point and size. An attribute of another kind leaves its flag false, and
      // the element cannot be hit.
      if (a.name == kAXPositionAttribute) hasOrigin = AXValueGetValue(a.value, 1, &origin);
      if (a.name == kAXSizeAttribute) hasSize = AXValueGetValue(a.value, 2, &size);
    }
    // The right and bottom edges are outside: with x 10 and width 20, 10 is a hit and 30 belongs
    // to a neighbour starting there. A zero width or height is never hit.
    if (hasOrigin && hasSize && x >= origin.x && x < origin.x + size.width && y >= origin.y &&
        y < origin.y + size.height) {
      *result = element(candidate);
      return kAXErrorSuccess;
    }
  }
  return kAXErrorNoValue;
}
