// The AT-SPI2 backend: elements are libatspi objects; attributes come from the interfaces each
// object has; text offsets are converted to UTF-16 units; the focused element follows focus and
// text events; an application that stops answering is marked hung and left alone until it answers
// a probe again.
#include "accessibility/atspi/atspi_desktop.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accessibility/atspi/text_offsets.h"
#include "accessibility/atspi/window_stack.h"
#include "foundation/ustring.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
constexpr char kRegistryName[] = "org.a11y.atspi.Registry";
// Bounds on walks over other programs' trees, so that a huge table cannot hold up the caller.
constexpr int kMaxChildren = 5000;
constexpr int kMaxSearchNodes = 2000;
constexpr int kMaxHitDepth = 64;
constexpr int kMaxWindowsPerApplication = 64;
// The events the focused element is followed by: focus itself, and the caret and text changes of
// text that some toolkits announce without announcing focus on it; role changes, which drop what
// is kept of an element; and the changes that drop the answers kept for an application (see
// AppState::changes). Qt 6 announces that its window lost the focus to another program (as a
// deactivation and as the window's "active" state) only to listeners of window events.
constexpr const char* kEventTypes[] = {"object:state-changed:focused",
                                       "object:text-caret-moved",
                                       "object:text-changed",
                                       "object:property-change:accessible-role",
                                       "object:children-changed",
                                       "object:state-changed:showing",
                                       "object:state-changed:active",
                                       "object:state-changed:defunct",
                                       "object:property-change:accessible-parent",
                                       "object:property-change:accessible-name",
                                       "window:activate",
                                       "window:deactivate"};
constexpr char kObjectEvents[] = "org.a11y.atspi.Event.Object";
constexpr char kWindowEvents[] = "org.a11y.atspi.Event.Window";

// --- Small owners of GLib and libatspi resources ------------------------------------------------

template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller already holds.
  static GRef adopt(T* p) {
    GRef r;
    r.p_ = p;
    return r;
  }
  // Takes a reference of its own.
  static GRef share(T* p) {
    if (p) g_object_ref(p);
    return adopt(p);
  }
  GRef(const GRef& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GRef(GRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  GRef& operator=(GRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GRef() {
    if (p_) g_object_unref(p_);
  }
  T* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
using Object = GRef<AtspiAccessible>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

// Failures that libatspi reports only through its results get an error of our own.
GQuark errorDomain() { return g_quark_from_static_string("deskcraft-atspi"); }

std::u16string u16(const char* utf8) { return utf8 ? ustr::fromUtf8(utf8) : std::u16string(); }

// libatspi's AtspiObject fields, which its header makes public.
const char* busNameOf(AtspiAccessible* obj) {
  if (!obj) return nullptr;
  AtspiApplication* app = ATSPI_OBJECT(obj)->app;
  return app && app->bus_name ? app->bus_name : nullptr;
}
const char* pathOf(AtspiAccessible* obj) { return obj ? ATSPI_OBJECT(obj)->path : nullptr; }

bool sameApplication(AtspiAccessible* a, AtspiAccessible* b) {
  const char* na = busNameOf(a);
  const char* nb = busNameOf(b);
  return na && nb && std::strcmp(na, nb) == 0;
}

bool contains(AtspiStateSet* states, AtspiStateType state) {
  return states && atspi_state_set_contains(states, state);
}

// --- Roles --------------------------------------------------------------------------------------

bool isTextRole(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_EDITBAR:
      return true;
    default:
      return false;
  }
}

bool isWindowRole(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      return true;
    default:
      return false;
  }
}

// Roles that a toolkit also gives to a top-level window when it has nothing better (Qt gives a
// plain widget window "filler"): these are windows when their parent is the application.
bool mayBeTopLevel(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_UNKNOWN:
    case ATSPI_ROLE_INVALID:
    case ATSPI_ROLE_REDUNDANT_OBJECT:
    case ATSPI_ROLE_CANVAS:
    case ATSPI_ROLE_DRAWING_AREA:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_EMBEDDED:
    case ATSPI_ROLE_DOCUMENT_FRAME:
      return true;
    default:
      return false;
  }
}

// Roles whose children are rows ("AXRows").
bool hasRows(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
      return true;
    default:
      return false;
  }
}

bool isRow(AtspiRole role) {
  return role == ATSPI_ROLE_TABLE_ROW || role == ATSPI_ROLE_LIST_ITEM ||
         role == ATSPI_ROLE_TREE_ITEM;
}

bool isToggle(AtspiRole role) {
  return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_RADIO_BUTTON ||
         role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_CHECK_MENU_ITEM ||
         role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

struct RoleName {
  AtspiRole role;
  const char16_t* name;
};
// Every other role, in the platform's naming. Text, application and window roles are decided
// before this table is consulted; a role missing here is "AXUnknown".
constexpr RoleName kRoleTable[] = {
    {ATSPI_ROLE_PUSH_BUTTON, u"AXButton"},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, u"AXMenuButton"},
    {ATSPI_ROLE_TOGGLE_BUTTON, u"AXCheckBox"},
    {ATSPI_ROLE_CHECK_BOX, u"AXCheckBox"},
    {ATSPI_ROLE_RADIO_BUTTON, u"AXRadioButton"},
    {ATSPI_ROLE_COMBO_BOX, u"AXComboBox"},
    {ATSPI_ROLE_SPIN_BUTTON, u"AXIncrementor"},
    {ATSPI_ROLE_SLIDER, u"AXSlider"},
    {ATSPI_ROLE_DIAL, u"AXValueIndicator"},
    {ATSPI_ROLE_SCROLL_BAR, u"AXScrollBar"},
    {ATSPI_ROLE_SCROLL_PANE, u"AXScrollArea"},
    {ATSPI_ROLE_VIEWPORT, u"AXScrollArea"},
    {ATSPI_ROLE_SPLIT_PANE, u"AXSplitGroup"},
    {ATSPI_ROLE_SEPARATOR, u"AXSplitter"},
    {ATSPI_ROLE_LABEL, u"AXStaticText"},
    {ATSPI_ROLE_STATIC, u"AXStaticText"},
    {ATSPI_ROLE_CAPTION, u"AXStaticText"},
    {ATSPI_ROLE_ACCELERATOR_LABEL, u"AXStaticText"},
    {ATSPI_ROLE_HEADING, u"AXHeading"},
    {ATSPI_ROLE_LINK, u"AXLink"},
    {ATSPI_ROLE_IMAGE, u"AXImage"},
    {ATSPI_ROLE_ICON, u"AXImage"},
    {ATSPI_ROLE_DESKTOP_ICON, u"AXImage"},
    {ATSPI_ROLE_ANIMATION, u"AXImage"},
    {ATSPI_ROLE_IMAGE_MAP, u"AXImage"},
    {ATSPI_ROLE_PROGRESS_BAR, u"AXProgressIndicator"},
    {ATSPI_ROLE_LEVEL_BAR, u"AXLevelIndicator"},
    {ATSPI_ROLE_RATING, u"AXLevelIndicator"},
    {ATSPI_ROLE_MENU_BAR, u"AXMenuBar"},
    {ATSPI_ROLE_MENU, u"AXMenu"},
    {ATSPI_ROLE_POPUP_MENU, u"AXMenu"},
    {ATSPI_ROLE_MENU_ITEM, u"AXMenuItem"},
    {ATSPI_ROLE_CHECK_MENU_ITEM, u"AXMenuItem"},
    {ATSPI_ROLE_RADIO_MENU_ITEM, u"AXMenuItem"},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, u"AXMenuItem"},
    {ATSPI_ROLE_TOOL_BAR, u"AXToolbar"},
    {ATSPI_ROLE_TOOL_TIP, u"AXHelpTag"},
    {ATSPI_ROLE_PAGE_TAB_LIST, u"AXTabGroup"},
    {ATSPI_ROLE_PAGE_TAB, u"AXRadioButton"},
    {ATSPI_ROLE_LIST, u"AXList"},
    {ATSPI_ROLE_LIST_BOX, u"AXList"},
    {ATSPI_ROLE_DESCRIPTION_LIST, u"AXList"},
    {ATSPI_ROLE_LIST_ITEM, u"AXRow"},
    {ATSPI_ROLE_TABLE, u"AXTable"},
    {ATSPI_ROLE_TREE, u"AXOutline"},
    {ATSPI_ROLE_TREE_TABLE, u"AXOutline"},
    {ATSPI_ROLE_TABLE_ROW, u"AXRow"},
    {ATSPI_ROLE_TREE_ITEM, u"AXRow"},
    {ATSPI_ROLE_TABLE_CELL, u"AXCell"},
    {ATSPI_ROLE_COLUMN_HEADER, u"AXCell"},
    {ATSPI_ROLE_ROW_HEADER, u"AXCell"},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, u"AXCell"},
    {ATSPI_ROLE_TABLE_ROW_HEADER, u"AXCell"},
    {ATSPI_ROLE_COLOR_CHOOSER, u"AXColorWell"},
    {ATSPI_ROLE_DATE_EDITOR, u"AXDateField"},
    {ATSPI_ROLE_DOCUMENT_WEB, u"AXWebArea"},
    {ATSPI_ROLE_DOCUMENT_FRAME, u"AXWebArea"},
    {ATSPI_ROLE_HTML_CONTAINER, u"AXWebArea"},
    {ATSPI_ROLE_TITLE_BAR, u"AXGroup"},
    {ATSPI_ROLE_STATUS_BAR, u"AXGroup"},
    {ATSPI_ROLE_INFO_BAR, u"AXGroup"},
    {ATSPI_ROLE_NOTIFICATION, u"AXGroup"},
    {ATSPI_ROLE_PANEL, u"AXGroup"},
    {ATSPI_ROLE_FILLER, u"AXGroup"},
    {ATSPI_ROLE_SECTION, u"AXGroup"},
    {ATSPI_ROLE_GROUPING, u"AXGroup"},
    {ATSPI_ROLE_FORM, u"AXGroup"},
    {ATSPI_ROLE_HEADER, u"AXGroup"},
    {ATSPI_ROLE_FOOTER, u"AXGroup"},
    {ATSPI_ROLE_ARTICLE, u"AXGroup"},
    {ATSPI_ROLE_LANDMARK, u"AXGroup"},
    {ATSPI_ROLE_BLOCK_QUOTE, u"AXGroup"},
    {ATSPI_ROLE_LOG, u"AXGroup"},
    {ATSPI_ROLE_MARQUEE, u"AXGroup"},
    {ATSPI_ROLE_TIMER, u"AXGroup"},
    {ATSPI_ROLE_MATH, u"AXGroup"},
    {ATSPI_ROLE_CALENDAR, u"AXGroup"},
    {ATSPI_ROLE_CHART, u"AXGroup"},
    {ATSPI_ROLE_COMMENT, u"AXGroup"},
    {ATSPI_ROLE_ROOT_PANE, u"AXGroup"},
    {ATSPI_ROLE_LAYERED_PANE, u"AXGroup"},
    {ATSPI_ROLE_GLASS_PANE, u"AXGroup"},
    {ATSPI_ROLE_INTERNAL_FRAME, u"AXGroup"},
    {ATSPI_ROLE_OPTION_PANE, u"AXGroup"},
    {ATSPI_ROLE_DIRECTORY_PANE, u"AXGroup"},
    {ATSPI_ROLE_CANVAS, u"AXGroup"},
    {ATSPI_ROLE_DRAWING_AREA, u"AXGroup"},
    {ATSPI_ROLE_EMBEDDED, u"AXGroup"},
    {ATSPI_ROLE_DOCUMENT_TEXT, u"AXGroup"},
    {ATSPI_ROLE_DOCUMENT_SPREADSHEET, u"AXGroup"},
    {ATSPI_ROLE_DOCUMENT_PRESENTATION, u"AXGroup"},
    {ATSPI_ROLE_DOCUMENT_EMAIL, u"AXGroup"},
    {ATSPI_ROLE_PAGE, u"AXGroup"},
    {ATSPI_ROLE_RULER, u"AXRuler"},
    {ATSPI_ROLE_AUDIO, u"AXGroup"},
    {ATSPI_ROLE_VIDEO, u"AXGroup"},
    {ATSPI_ROLE_ARROW, u"AXImage"},
};

// What an element is, read once per object: none of it changes during an object's life.
struct Info {
  AtspiRole role = ATSPI_ROLE_INVALID;
  bool multiLine = false;
  bool topLevel = false;  // a window of its application
  bool action = false;
  bool component = false;
  bool text = false;
  bool editableText = false;
  bool value = false;
  bool table = false;
  bool collection = false;
  bool isApplication() const { return role == ATSPI_ROLE_APPLICATION; }
};

// What is kept of an element lives on its libatspi object, and goes with it.
GQuark infoQuark() {
  static GQuark quark = g_quark_from_static_string("deskcraft-ax-info");
  return quark;
}

// Shared, because a role change announced in the middle of a request drops the kept one.
using InfoRef = std::shared_ptr<const Info>;

// An answer kept on an element's object for a while: valid while its application's count of the
// changes that could alter it stays the same, and for no longer than the backend's keep time.
template <class T>
struct Kept {
  T value;
  std::uint64_t generation = 0;
  Clock::time_point readAt{};
};

GQuark parentQuark() {
  static GQuark quark = g_quark_from_static_string("deskcraft-ax-parent");
  return quark;
}
GQuark titleQuark() {
  static GQuark quark = g_quark_from_static_string("deskcraft-ax-title");
  return quark;
}
GQuark focusQuark() {
  static GQuark quark = g_quark_from_static_string("deskcraft-ax-focus");
  return quark;
}

// The states that make an element the focused one.
struct FocusState {
  bool focused = false;
  bool editable = false;
};

const char16_t* axRoleOf(const Info& info) {
  if (info.isApplication()) return kAXApplicationRole;
  if (isTextRole(info.role)) return info.multiLine ? kAXTextAreaRole : u"AXTextField";
  if (info.topLevel || isWindowRole(info.role)) return u"AXWindow";
  for (const RoleName& entry : kRoleTable) {
    if (entry.role == info.role) return entry.name;
  }
  return u"AXUnknown";
}

// --- Attribute names -----------------------------------------------------------------------------

constexpr char16_t kRoleDescription[] = u"AXRoleDescription";
constexpr char16_t kEnabled[] = u"AXEnabled";
constexpr char16_t kFocused[] = u"AXFocused";
constexpr char16_t kWindows[] = u"AXWindows";
constexpr char16_t kFocusedApplication[] = u"AXFocusedApplication";
constexpr char16_t kNumberOfCharacters[] = u"AXNumberOfCharacters";
constexpr char16_t kSelectedText[] = u"AXSelectedText";
constexpr char16_t kMinValue[] = u"AXMinValue";
constexpr char16_t kMaxValue[] = u"AXMaxValue";

// In a fixed order: what every element has, then what its interfaces add.
std::vector<const char16_t*> attributeNames(const Info& info) {
  std::vector<const char16_t*> names = {kAXRoleAttribute, kRoleDescription, kAXTitleAttribute,
                                        kAXDescriptionAttribute};
  if (!info.isApplication()) names.push_back(kAXParentAttribute);
  names.push_back(kAXChildrenAttribute);
  if (info.table || hasRows(info.role)) names.push_back(kAXRowsAttribute);
  names.push_back(kEnabled);
  names.push_back(kFocused);
  if (info.component && !info.isApplication()) {
    names.push_back(kAXPositionAttribute);
    names.push_back(kAXSizeAttribute);
  }
  if (info.isApplication()) {
    names.push_back(kWindows);
    names.push_back(kAXFocusedUIElementAttribute);
  }
  if (info.text) {
    names.push_back(kAXValueAttribute);
    names.push_back(kNumberOfCharacters);
    names.push_back(kSelectedText);
    names.push_back(kAXSelectedTextRangeAttribute);
  } else if (info.value) {
    names.push_back(kAXValueAttribute);
    names.push_back(kMinValue);
    names.push_back(kMaxValue);
  } else if (isToggle(info.role)) {
    names.push_back(kAXValueAttribute);
  }
  return names;
}

const std::vector<const char16_t*> kSystemWideNames = {
    kAXRoleAttribute, kAXFocusedUIElementAttribute, kFocusedApplication};

bool listed(const std::vector<const char16_t*>& names, const std::u16string& name) {
  return std::any_of(names.begin(), names.end(), [&](const char16_t* n) { return name == n; });
}

CFArrayRef nameArray(const std::vector<const char16_t*>& names) {
  std::vector<std::u16string> out(names.begin(), names.end());
  return cf::stringArray(out);
}

// --- Actions -------------------------------------------------------------------------------------

// The platform's names for the toolkits' common actions (compared without case); other actions
// keep the toolkit's name.
struct ActionName {
  const char* toolkit;
  const char16_t* platform;
};
constexpr ActionName kActionTable[] = {
    {"click", u"AXPress"},        {"press", u"AXPress"},         {"activate", u"AXPress"},
    {"jump", u"AXPress"},         {"increase", u"AXIncrement"},  {"increment", u"AXIncrement"},
    {"decrease", u"AXDecrement"}, {"decrement", u"AXDecrement"}, {"showmenu", u"AXShowMenu"},
    {"show menu", u"AXShowMenu"}, {"menu", u"AXShowMenu"},       {"popup", u"AXShowMenu"},
};

std::u16string platformActionName(const char* toolkit) {
  for (const ActionName& entry : kActionTable) {
    if (g_ascii_strcasecmp(entry.toolkit, toolkit) == 0) return entry.platform;
  }
  return u16(toolkit);
}

// --- The element handle --------------------------------------------------------------------------

class AtspiElement final : public AXUIElement {
 public:
  // A null object stands for the system-wide element.
  AtspiElement(std::shared_ptr<AccessibilityBackend> backend, AtspiAccessible* obj)
      : AXUIElement(std::move(backend)), obj_(Object::share(obj)) {}
  AtspiAccessible* object() const noexcept { return obj_.get(); }
  bool isSystemWide() const noexcept { return !obj_; }

  std::u16string description() const override {
    if (!obj_) return u"<AXUIElement system-wide>";
    const char* name = busNameOf(obj_.get());
    const char* path = pathOf(obj_.get());
    std::string text =
        std::string("<AXUIElement ") + (name ? name : "?") + " " + (path ? path : "?") + ">";
    return ustr::fromUtf8(text);
  }
  bool equals(const CFType& other) const noexcept override {
    auto* o = dynamic_cast<const AtspiElement*>(&other);
    if (!o || &o->backend() != &backend()) return false;
    if (obj_.get() == o->obj_.get()) return true;
    if (!obj_ || !o->obj_) return false;
    const char* p1 = pathOf(obj_.get());
    const char* p2 = pathOf(o->obj_.get());
    return sameApplication(obj_.get(), o->obj_.get()) && p1 && p2 && std::strcmp(p1, p2) == 0;
  }

 private:
  Object obj_;
};

// --- The backend ---------------------------------------------------------------------------------

class AtspiDesktop final : public AccessibilityBackend,
                           public std::enable_shared_from_this<AtspiDesktop> {
 public:
  explicit AtspiDesktop(const AtspiBackendOptions& options) : options_(options) {}
  ~AtspiDesktop() override;

  bool apiEnabled() override { return atspiAccessibilityEnabled(); }
  AXUIElementRef createSystemWide() override {
    return std::make_shared<const AtspiElement>(shared_from_this(), nullptr);
  }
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
  // What is known of one application, by its unique bus name.
  struct AppState {
    pid_t pid = 0;   // 0 until asked
    int pidfd = -1;  // becomes readable when the process ends, reaped or not
    bool gone = false;
    bool hung = false;
    DBusPendingCall* probe = nullptr;  // a request whose answer ends the hung state
    // The changes of structure, focus and names the application has announced. Each one drops
    // every answer kept for it (parents, focused states and its title). Neither GTK 3 nor Qt 6
    // announces every change of parent, but both announce that the element moved stops and
    // starts showing, and GTK that the old parent lost a child. A change that no toolkit
    // announces goes unseen for at most the keep time.
    std::uint64_t changes = 0;
  };
  // The latest element that a focus event, or a text event, came from.
  struct Candidate {
    Object obj;
    std::uint64_t seq = 0;
  };

  // Connection and events.
  bool ready();
  static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* self);
  static void onEvent(AtspiEvent* event, void* self);
  void noteChange(DBusMessage* message);
  void pumpBus();
  void pumpEvents();

  // Requests under the hung-application rule.
  AppState& app(const char* busName) { return apps_[busName]; }
  AXError usable(AtspiAccessible* obj);
  template <class F>
  AXError request(AtspiAccessible* obj, F&& f, bool asksApplication = true);
  AXError failure(const char* busName, const GError* error, Clock::duration elapsed);
  void markHung(const char* busName);
  bool probeAnswered(const char* busName, AppState& state);
  bool isOwnProcess(AtspiAccessible* obj);
  bool learnProcess(AtspiAccessible* obj, AppState& state);
  // `ended`: whether the process was just seen to have ended, if it was looked at.
  bool alive(AtspiAccessible* obj, AppState& state, std::optional<bool> ended = std::nullopt);
  bool look(const AppState& state);
  void markGone(AppState& state);
  AXError processOf(AtspiAccessible* obj, pid_t* pid);

  // Reads.
  AXError resolve(const AXUIElement& e, AtspiAccessible** obj, bool* systemWide);
  AXError infoOf(AtspiAccessible* obj, InfoRef* out);
  AXError states(AtspiAccessible* obj, GRef<AtspiStateSet>* out);
  AXError children(AtspiAccessible* obj, std::vector<Object>* out);
  AXError parent(AtspiAccessible* obj, Object* out);
  // Answers kept on an object (see AppState::changes).
  template <class T>
  const T* kept(AtspiAccessible* obj, GQuark quark);
  template <class T>
  const T& keep(AtspiAccessible* obj, GQuark quark, T value, std::uint64_t generation,
                Clock::time_point readAt);
  AXError wholeText(AtspiAccessible* obj, std::u16string* out);
  AXError selectedRange(AtspiAccessible* obj, CFRange* out);
  AXError actionNames(AtspiAccessible* obj, const Info& info, std::vector<std::u16string>* out);
  // The element's object and the index of the named action among its actions.
  AXError findAction(const AXUIElement& e, const std::u16string& action, AtspiAccessible** obj,
                     gint* index);
  AXError elementValue(AtspiAccessible* obj, const Info& info, const std::u16string& attribute,
                       CFTypeRef* value);
  AXError systemWideValue(const std::u16string& attribute, CFTypeRef* value);
  AXError applicationTitle(AtspiAccessible* obj, CFTypeRef* value);
  AXUIElementRef element(AtspiAccessible* obj) {
    return std::make_shared<const AtspiElement>(shared_from_this(), obj);
  }
  CFArrayRef elementArray(const std::vector<Object>& objects) {
    std::vector<CFTypeRef> items;
    items.reserve(objects.size());
    for (const Object& o : objects) items.push_back(element(o.get()));
    return cf::array(std::move(items));
  }

  // Focus and hit testing.
  AXError focusedElement(AtspiAccessible* withinApplication, Object* out);
  AXError searchFocus(AtspiAccessible* withinApplication, Object* out);
  AXError focusState(AtspiAccessible* obj, FocusState* out);
  Object findFocusedBelow(AtspiAccessible* root, const Info& rootInfo);
  AXError applicationOf(AtspiAccessible* obj, Object* out);
  AXError windowAt(AtspiAccessible* application, int x, int y, const CGRect* frame, Object* out);
  Object descend(Object from, int x, int y);
  Object nearestText(Object element);

  AtspiBackendOptions options_;
  bool initialized_ = false;
  Clock::time_point lastAttempt_{};
  DBusConnection* bus_ = nullptr;
  AtspiEventListener* listener_ = nullptr;
  bool dispatching_ = false;
  std::map<std::string, AppState, std::less<>> apps_;
  Candidate focus_;
  Candidate text_;
  std::uint64_t eventSeq_ = 0;
  std::uint64_t roleGeneration_ = 0;
  atspi_x11::WindowStack windows_;
};

AtspiDesktop::~AtspiDesktop() {
  for (auto& [name, state] : apps_) {
    if (state.pidfd >= 0) ::close(state.pidfd);
    if (state.probe) {
      dbus_pending_call_cancel(state.probe);
      dbus_pending_call_unref(state.probe);
    }
  }
  if (listener_) {
    // libatspi keeps the callback and this object's address until told otherwise; telling the
    // registry may fail when the bus has gone, which does no harm.
    for (const char* type : kEventTypes) {
      atspi_event_listener_deregister(listener_, type, nullptr);
    }
    g_object_unref(listener_);
  }
  if (bus_) dbus_connection_remove_filter(bus_, &AtspiDesktop::filter, this);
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
  // Our filter goes first, so that it sees application exits as they arrive (libatspi's own
  // filter keeps its events for later).
  dbus_connection_add_filter(bus, &AtspiDesktop::filter, this, nullptr);
  atspi_init();
  // No longer start-up allowance: a program that is starting is no more exempt from hanging.
  atspi_set_timeout(static_cast<gint>(options_.callTimeout.count()), 0);
  bus_ = bus;
  listener_ = atspi_event_listener_new(&AtspiDesktop::onEvent, this, nullptr);
  for (const char* type : kEventTypes) {
    atspi_event_listener_register(listener_, type, nullptr);
  }
  initialized_ = true;
  return true;
}

DBusHandlerResult AtspiDesktop::filter(DBusConnection*, DBusMessage* message, void* data) {
  auto* self = static_cast<AtspiDesktop*>(data);
  const char* interface = dbus_message_get_interface(message);
  if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL && interface &&
      (std::strcmp(interface, kObjectEvents) == 0 || std::strcmp(interface, kWindowEvents) == 0)) {
    // Taken here rather than from libatspi's event queue, which is emptied only later.
    self->noteChange(message);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                              &oldOwner, DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
        name[0] == ':' && newOwner[0] == '\0') {
      auto it = self->apps_.find(name);
      if (it != self->apps_.end()) self->markGone(it->second);
    }
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void AtspiDesktop::noteChange(DBusMessage* message) {
  const char* sender = dbus_message_get_sender(message);
  const char* member = dbus_message_get_member(message);
  if (!sender || !member) return;
  auto it = apps_.find(sender);
  if (it == apps_.end()) return;  // nothing is kept for an application never asked
  const char* kind = "";
  DBusMessageIter args;
  if (dbus_message_iter_init(message, &args) &&
      dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
    dbus_message_iter_get_basic(&args, &kind);
  }
  auto is = [](const char* a, const char* b) { return std::strcmp(a, b) == 0; };
  if (is(member, "ChildrenChanged") || is(member, "Activate") || is(member, "Deactivate") ||
      (is(member, "StateChanged") &&
       (is(kind, "showing") || is(kind, "defunct") || is(kind, "focused") || is(kind, "active"))) ||
      (is(member, "PropertyChange") &&
       (is(kind, "accessible-parent") || is(kind, "accessible-name")))) {
    ++it->second.changes;
  }
}

// Called from libatspi's queue, which may run at the end of any request: only note the source.
void AtspiDesktop::onEvent(AtspiEvent* event, void* data) {
  auto* self = static_cast<AtspiDesktop*>(data);
  if (event->source) {
    if (g_str_has_prefix(event->type, "object:property-change:accessible-role")) {
      ++self->roleGeneration_;
      g_object_set_qdata(G_OBJECT(event->source), infoQuark(), nullptr);
    } else if (g_str_has_prefix(event->type, "object:state-changed:focused")) {
      ++self->eventSeq_;
      if (event->detail1) self->focus_ = {Object::share(event->source), self->eventSeq_};
    } else if (g_str_has_prefix(event->type, "object:text-")) {
      ++self->eventSeq_;
      self->text_ = {Object::share(event->source), self->eventSeq_};
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Takes in what has arrived on the accessibility bus without waiting: exits of applications and
// answers to probes at once; events go to libatspi's queue, which its next request empties.
void AtspiDesktop::pumpBus() {
  if (!bus_ || dispatching_ || !dbus_connection_get_is_connected(bus_)) return;
  dispatching_ = true;
  dbus_connection_read_write(bus_, 0);
  while (dbus_connection_dispatch(bus_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  dispatching_ = false;
}

// Delivers waiting events as well. Inside the running main loop they are the loop's to deliver
// (iterating it here would run unrelated handlers re-entrantly); without one, run the default
// context until it is idle.
void AtspiDesktop::pumpEvents() {
  pumpBus();
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context) || !g_main_context_acquire(context)) return;
  for (int i = 0; i < 100 && g_main_context_iteration(context, FALSE); ++i) {
  }
  g_main_context_release(context);
}

// One look at the bus and at the application's process, in one system call where nothing has
// arrived (this runs before every request and kept answer): what has arrived is taken in as
// pumpBus() does, and the answer is whether the process has ended.
bool AtspiDesktop::look(const AppState& state) {
  int fd = -1;
  bool bus = bus_ && !dispatching_ && dbus_connection_get_is_connected(bus_) &&
             dbus_connection_get_unix_fd(bus_, &fd);
  pollfd fds[2] = {{bus ? fd : -1, POLLIN, 0}, {state.pidfd, POLLIN, 0}};
  ::poll(fds, 2, 0);
  if (bus && (fds[0].revents != 0 ||
              dbus_connection_get_dispatch_status(bus_) != DBUS_DISPATCH_COMPLETE)) {
    pumpBus();
  }
  return fds[1].fd >= 0 && fds[1].revents != 0;
}

AXError AtspiDesktop::usable(AtspiAccessible* obj) {
  const char* name = busNameOf(obj);
  if (!name) return kAXErrorInvalidUIElement;
  AppState& state = app(name);
  bool registry = std::strcmp(name, kRegistryName) == 0;
  if (!registry) learnProcess(obj, state);
  bool ended = look(state);
  if (!registry && !alive(obj, state, ended)) return kAXErrorInvalidUIElement;
  if (state.hung && probeAnswered(name, state)) state.hung = false;
  if (state.gone) return kAXErrorInvalidUIElement;
  return state.hung ? kAXErrorCannotComplete : kAXErrorSuccess;
}

// One request: `f(GError**)` returns whether it succeeded. A request that fails after most of
// the timeout marks the application hung; otherwise the failure is told apart by whether the
// application still exists.
template <class F>
AXError AtspiDesktop::request(AtspiAccessible* obj, F&& f, bool asksApplication) {
  const char* name = busNameOf(obj);
  if (!name) return kAXErrorInvalidUIElement;
  if (asksApplication) {
    if (AXError rc = usable(obj)) return rc;
  } else {
    pumpBus();
    if (app(name).gone) return kAXErrorInvalidUIElement;
  }
  std::string busName = name;  // the object may lose its application during the request
  GError* error = nullptr;
  auto start = Clock::now();
  bool ok = f(&error);
  auto elapsed = Clock::now() - start;
  if (ok && !error) {
    // What an application that went away during the request "answered" is no answer.
    if (std::strcmp(busName.c_str(), kRegistryName) == 0 || alive(obj, app(busName.c_str()))) {
      return kAXErrorSuccess;
    }
    return kAXErrorInvalidUIElement;
  }
  AXError rc = failure(busName.c_str(), error, asksApplication ? elapsed : Clock::duration{});
  if (error) g_error_free(error);
  return rc;
}

AXError AtspiDesktop::failure(const char* busName, const GError* error, Clock::duration elapsed) {
  if (elapsed >= options_.callTimeout * 3 / 4) {
    markHung(busName);
    return kAXErrorCannotComplete;
  }
  pumpBus();
  AppState& state = app(busName);
  if (!state.gone && std::strcmp(busName, kRegistryName) != 0 && bus_ &&
      !dbus_bus_name_has_owner(bus_, busName, nullptr)) {
    markGone(state);
  }
  if (state.gone) return kAXErrorInvalidUIElement;
  if (error && error->message &&
      (std::strstr(error->message, "defunct") || std::strstr(error->message, "nknown object") ||
       std::strstr(error->message, "UnknownObject") ||
       std::strstr(error->message, "no longer exists"))) {
    return kAXErrorInvalidUIElement;
  }
  return kAXErrorFailure;
}

// The probe is a request served where the application serves accessibility, not a D-Bus ping
// (which a toolkit may answer from another thread while its user-interface thread is stuck).
void AtspiDesktop::markHung(const char* busName) {
  AppState& state = app(busName);
  state.hung = true;
  if (state.probe || !bus_) return;
  DBusMessage* message =
      dbus_message_new_method_call(busName, kRootPath, "org.a11y.atspi.Accessible", "GetRole");
  if (!message) return;
  DBusPendingCall* pending = nullptr;
  if (dbus_connection_send_with_reply(bus_, message, &pending, DBUS_TIMEOUT_USE_DEFAULT)) {
    state.probe = pending;
  }
  dbus_message_unref(message);
}

bool AtspiDesktop::probeAnswered(const char* busName, AppState& state) {
  if (!state.probe) {
    markHung(busName);
    return false;
  }
  if (!dbus_pending_call_get_completed(state.probe)) return false;
  DBusMessage* reply = dbus_pending_call_steal_reply(state.probe);
  dbus_pending_call_unref(state.probe);
  state.probe = nullptr;
  bool answered = true;
  if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
    const char* error = dbus_message_get_error_name(reply);
    if (error && std::strcmp(error, DBUS_ERROR_NO_REPLY) == 0) {
      answered = false;
      markHung(busName);  // still silent: ask again
    } else if (error && (std::strcmp(error, DBUS_ERROR_SERVICE_UNKNOWN) == 0 ||
                         std::strcmp(error, DBUS_ERROR_NAME_HAS_NO_OWNER) == 0)) {
      markGone(state);
    }
  }
  if (reply) dbus_message_unref(reply);
  return answered;
}

bool AtspiDesktop::isOwnProcess(AtspiAccessible* obj) {
  const char* name = busNameOf(obj);
  if (!name) return false;
  AppState& state = app(name);
  return learnProcess(obj, state) && state.pid == ::getpid();
}

// The process behind an application's bus name, asked of the bus once, and a handle on it that
// tells when it ends.
bool AtspiDesktop::learnProcess(AtspiAccessible* obj, AppState& state) {
  if (state.pid != 0) return true;
  if (state.gone) return false;
  GError* error = nullptr;
  guint pid = atspi_accessible_get_process_id(obj, &error);
  if (error) {
    // The bus knows no process for the name: the application has gone.
    g_error_free(error);
    markGone(state);
    return false;
  }
  state.pid = static_cast<pid_t>(pid);
  state.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, state.pid, 0));
  return true;
}

// Whether the application is still there. libatspi answers some requests to an application that
// has gone with empty values and no error (over its direct connection to the application), and
// the bus reports an exit only a moment later: the process handle settles it at once.
bool AtspiDesktop::alive(AtspiAccessible* obj, AppState& state, std::optional<bool> ended) {
  if (state.gone) return false;
  AtspiApplication* application = ATSPI_OBJECT(obj)->app;
  bool up = application && application->bus;
  if (up && application->bus != bus_) up = dbus_connection_get_is_connected(application->bus);
  if (up && ended) {
    up = !*ended;
  } else if (up && state.pidfd >= 0) {
    pollfd fd{state.pidfd, POLLIN, 0};
    up = ::poll(&fd, 1, 0) == 0;
  }
  if (!up) markGone(state);
  return up;
}

void AtspiDesktop::markGone(AppState& state) {
  state.gone = true;
  if (state.pidfd >= 0) {
    ::close(state.pidfd);
    state.pidfd = -1;
  }
}

// --- Reads ---------------------------------------------------------------------------------------

AXError AtspiDesktop::resolve(const AXUIElement& e, AtspiAccessible** obj, bool* systemWide) {
  auto* element = dynamic_cast<const AtspiElement*>(&e);
  if (!element || &element->backend() != this) return kAXErrorIllegalArgument;
  if (!ready()) return kAXErrorAPIDisabled;
  *obj = element->object();
  *systemWide = element->isSystemWide();
  return kAXErrorSuccess;
}

AXError AtspiDesktop::infoOf(AtspiAccessible* obj, InfoRef* out) {
  if (AXError rc = usable(obj)) return rc;
  if (auto* cached = static_cast<InfoRef*>(g_object_get_qdata(G_OBJECT(obj), infoQuark()))) {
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
  GArray* interfaces = nullptr;
  if (AXError rc = request(obj, [&](GError** error) {
        interfaces = atspi_accessible_get_interfaces(obj);
        if (!interfaces || !(obj->cached_properties & ATSPI_CACHE_INTERFACES)) {
          g_set_error_literal(error, errorDomain(), 0, "the interfaces could not be read");
          return false;
        }
        return true;
      })) {
    if (interfaces) {
      for (guint i = 0; i < interfaces->len; ++i) g_free(g_array_index(interfaces, gchar*, i));
      g_array_free(interfaces, TRUE);
    }
    return rc;
  }
  for (guint i = 0; i < interfaces->len; ++i) {
    const char* name = g_array_index(interfaces, gchar*, i);
    info.action |= std::strcmp(name, "Action") == 0;
    info.component |= std::strcmp(name, "Component") == 0;
    info.text |= std::strcmp(name, "Text") == 0;
    info.editableText |= std::strcmp(name, "EditableText") == 0;
    info.value |= std::strcmp(name, "Value") == 0;
    info.table |= std::strcmp(name, "Table") == 0;
    info.collection |= std::strcmp(name, "Collection") == 0;
    g_free(g_array_index(interfaces, gchar*, i));
  }
  g_array_free(interfaces, TRUE);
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
  if (generation == roleGeneration_) {
    g_object_set_qdata_full(G_OBJECT(obj), infoQuark(), new InfoRef(kept),
                            [](gpointer p) { delete static_cast<InfoRef*>(p); });
  }
  *out = std::move(kept);
  return kAXErrorSuccess;
}

// A failed state read comes back from libatspi as a set holding only "defunct".
AXError AtspiDesktop::states(AtspiAccessible* obj, GRef<AtspiStateSet>* out) {
  AtspiStateSet* set = nullptr;
  AXError rc = request(obj, [&](GError** error) {
    set = atspi_accessible_get_state_set(obj);
    if (!set || atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT)) {
      g_set_error_literal(error, errorDomain(), 0, "defunct");
      return false;
    }
    return true;
  });
  if (rc != kAXErrorSuccess) {
    if (set) g_object_unref(set);
    return rc;
  }
  *out = GRef<AtspiStateSet>::adopt(set);
  return kAXErrorSuccess;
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
    AtspiAccessible* child = nullptr;
    AXError rc = request(obj, [&](GError** error) {
      child = atspi_accessible_get_child_at_index(obj, i, error);
      return true;
    });
    if (rc != kAXErrorSuccess) return rc;
    if (child) list.push_back(Object::adopt(child));
  }
  *out = std::move(list);
  return kAXErrorSuccess;
}

// A kept answer is looked at only after usable(): an application that has gone answers nothing,
// and the changes it announced before are taken in.
template <class T>
const T* AtspiDesktop::kept(AtspiAccessible* obj, GQuark quark) {
  auto* answer = static_cast<Kept<T>*>(g_object_get_qdata(G_OBJECT(obj), quark));
  if (!answer || answer->generation != app(busNameOf(obj)).changes ||
      Clock::now() - answer->readAt >= options_.keepFor) {
    return nullptr;
  }
  return &answer->value;
}

// `generation` and `readAt` are taken before the request, so that a change announced while it
// was answered drops the answer.
template <class T>
const T& AtspiDesktop::keep(AtspiAccessible* obj, GQuark quark, T value, std::uint64_t generation,
                            Clock::time_point readAt) {
  auto* answer = new Kept<T>{std::move(value), generation, readAt};
  g_object_set_qdata_full(G_OBJECT(obj), quark, answer,
                          [](gpointer p) { delete static_cast<Kept<T>*>(p); });
  return answer->value;
}

// Called after infoOf(), which has checked that the application can be asked.
AXError AtspiDesktop::parent(AtspiAccessible* obj, Object* out) {
  const Object* up = kept<Object>(obj, parentQuark());
  if (!up) {
    std::uint64_t generation = app(busNameOf(obj)).changes;
    auto readAt = Clock::now();
    AtspiAccessible* read = nullptr;
    if (AXError rc = request(obj, [&](GError** error) {
          read = atspi_accessible_get_parent(obj, error);
          return true;
        })) {
      return rc;
    }
    Object owned = Object::adopt(read);
    // Applications hang below the desktop, which is no element here.
    if (owned && !sameApplication(owned.get(), obj)) owned = Object();
    up = &keep(obj, parentQuark(), std::move(owned), generation, readAt);
  }
  if (!*up) return kAXErrorNoValue;
  *out = *up;
  return kAXErrorSuccess;
}

AXError AtspiDesktop::wholeText(AtspiAccessible* obj, std::u16string* out) {
  gchar* text = nullptr;
  if (AXError rc = request(obj, [&](GError** error) {
        text = atspi_text_get_text(ATSPI_TEXT(obj), 0, -1, error);
        return text != nullptr;
      })) {
    g_free(text);
    return rc;
  }
  *out = ustr::fromUtf8(text);
  g_free(text);
  return kAXErrorSuccess;
}

// The selection, or the caret as an empty selection, in UTF-16 units. The text before its end is
// read to convert the toolkit's offsets; that prefix also tells how the toolkit counts.
AXError AtspiDesktop::selectedRange(AtspiAccessible* obj, CFRange* out) {
  AtspiText* text = ATSPI_TEXT(obj);
  for (int attempt = 0; attempt < 2; ++attempt) {
    gint selections = 0;
    if (AXError rc = request(obj, [&](GError** error) {
          selections = atspi_text_get_n_selections(text, error);
          return selections >= 0;
        })) {
      return rc;
    }
    gint start = 0;
    gint end = 0;
    if (selections > 0) {
      AtspiRange* range = nullptr;
      if (AXError rc = request(obj, [&](GError** error) {
            range = atspi_text_get_selection(text, 0, error);
            return range != nullptr;
          })) {
        return rc;
      }
      start = std::min(range->start_offset, range->end_offset);
      end = std::max(range->start_offset, range->end_offset);
      g_free(range);
    } else {
      if (AXError rc = request(obj, [&](GError** error) {
            start = atspi_text_get_caret_offset(text, error);
            return true;
          })) {
        return rc;
      }
      if (start < 0) return kAXErrorNoValue;
      end = start;
    }
    std::u16string prefix;
    if (end > 0) {
      gchar* before = nullptr;
      if (AXError rc = request(obj, [&](GError** error) {
            before = atspi_text_get_text(text, 0, end, error);
            return before != nullptr;
          })) {
        g_free(before);
        return rc;
      }
      prefix = ustr::fromUtf8(before);
      g_free(before);
    }
    // A mismatch means the text changed between the reads: read again once.
    if (auto range = atspi_text::rangeFromPrefix(prefix, start, end)) {
      *out = *range;
      return kAXErrorSuccess;
    }
  }
  return kAXErrorFailure;
}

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
      gchar* name = nullptr;
      if (AXError rc = request(obj, [&](GError** error) {
            name = atspi_action_get_action_name(action, i, error);
            return name != nullptr;
          })) {
        g_free(name);
        return rc;
      }
      std::u16string platform = platformActionName(name);
      // Two toolkit actions that map to one platform name: the later keeps its own name.
      if (std::find(names.begin(), names.end(), platform) != names.end()) platform = u16(name);
      names.push_back(platform);
      g_free(name);
    }
  }
  *out = std::move(names);
  return kAXErrorSuccess;
}

AXError AtspiDesktop::applicationOf(AtspiAccessible* obj, Object* out) {
  AtspiApplication* app = ATSPI_OBJECT(obj)->app;
  if (app && app->root) {
    *out = Object::share(app->root);
    return kAXErrorSuccess;
  }
  AtspiAccessible* root = nullptr;
  if (AXError rc = request(obj, [&](GError** error) {
        root = atspi_accessible_get_application(obj, error);
        return root != nullptr;
      })) {
    return rc;
  }
  *out = Object::adopt(root);
  return kAXErrorSuccess;
}

// Called after infoOf(), which has checked that the application can be asked.
AXError AtspiDesktop::applicationTitle(AtspiAccessible* obj, CFTypeRef* value) {
  const CFTypeRef* title = kept<CFTypeRef>(obj, titleQuark());
  if (!title) {
    std::uint64_t generation = app(busNameOf(obj)).changes;
    auto readAt = Clock::now();
    gchar* text = nullptr;
    if (AXError rc = request(obj, [&](GError** error) {
          text = atspi_accessible_get_name(obj, error);
          return text != nullptr;
        })) {
      g_free(text);
      return rc;
    }
    title = &keep<CFTypeRef>(obj, titleQuark(), cf::stringFromUtf8(text), generation, readAt);
    g_free(text);
  }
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
    if (AXError rc = focusedElement(nullptr, &focused)) return rc;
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
    GString name(atspi_role_get_name(info.role));
    *value = cf::stringFromUtf8(name ? name.get() : "");
    return kAXErrorSuccess;
  }
  if (attribute == kAXTitleAttribute || attribute == kAXDescriptionAttribute) {
    bool title = attribute == kAXTitleAttribute;
    // An application's title is asked at every key press and changes hardly ever (and then with
    // an announcement): it is kept like a parent.
    if (title && info.isApplication()) return applicationTitle(obj, value);
    gchar* text = nullptr;
    if (AXError rc = request(obj, [&](GError** error) {
          text = title ? atspi_accessible_get_name(obj, error)
                       : atspi_accessible_get_description(obj, error);
          return text != nullptr;
        })) {
      g_free(text);
      return rc;
    }
    *value = cf::stringFromUtf8(text);
    g_free(text);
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
    AtspiRect* extents = nullptr;
    if (AXError rc = request(obj, [&](GError** error) {
          extents =
              atspi_component_get_extents(ATSPI_COMPONENT(obj), ATSPI_COORD_TYPE_SCREEN, error);
          return extents != nullptr;
        })) {
      g_free(extents);
      return rc;
    }
    if (attribute == kAXPositionAttribute) {
      *value = std::make_shared<const AXValue>(CGPoint{double(extents->x), double(extents->y)});
    } else {
      *value =
          std::make_shared<const AXValue>(CGSize{double(extents->width), double(extents->height)});
    }
    g_free(extents);
    return kAXErrorSuccess;
  }
  if (attribute == kAXFocusedUIElementAttribute) {
    Object focused;
    if (AXError rc = focusedElement(obj, &focused)) return rc;
    *value = element(focused.get());
    return kAXErrorSuccess;
  }
  if (info.text) {
    if (attribute == kAXValueAttribute || attribute == kNumberOfCharacters) {
      std::u16string text;
      if (AXError rc = wholeText(obj, &text)) return rc;
      if (attribute == kAXValueAttribute) {
        *value = cf::string(std::move(text));
      } else {
        *value = cf::integer(static_cast<std::int64_t>(text.size()));
      }
      return kAXErrorSuccess;
    }
    if (attribute == kAXSelectedTextRangeAttribute || attribute == kSelectedText) {
      CFRange range;
      if (AXError rc = selectedRange(obj, &range)) return rc;
      if (attribute == kAXSelectedTextRangeAttribute) {
        *value = std::make_shared<const AXValue>(range);
        return kAXErrorSuccess;
      }
      std::u16string text;
      if (AXError rc = wholeText(obj, &text)) return rc;
      auto from = static_cast<std::size_t>(std::min<std::int64_t>(range.location, text.size()));
      *value = cf::string(text.substr(from, static_cast<std::size_t>(range.length)));
      return kAXErrorSuccess;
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

// --- Focus ---------------------------------------------------------------------------------------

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
    if (isOwnProcess(obj.get())) {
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
  if (AXError rc = usable(obj)) return rc;
  if (const FocusState* state = kept<FocusState>(obj, focusQuark())) {
    *out = *state;
    return kAXErrorSuccess;
  }
  std::uint64_t generation = app(busNameOf(obj)).changes;
  auto readAt = Clock::now();
  GRef<AtspiStateSet> set;
  if (AXError rc = states(obj, &set)) return rc;
  FocusState state{contains(set.get(), ATSPI_STATE_FOCUSED),
                   contains(set.get(), ATSPI_STATE_EDITABLE)};
  *out = keep(obj, focusQuark(), state, generation, readAt);
  return kAXErrorSuccess;
}

AXError AtspiDesktop::searchFocus(AtspiAccessible* withinApplication, Object* out) {
  std::vector<Object> applications;
  if (withinApplication) {
    applications.push_back(Object::share(withinApplication));
  } else {
    GRef<AtspiAccessible> desktop = GRef<AtspiAccessible>::adopt(atspi_get_desktop(0));
    if (!desktop) return kAXErrorFailure;
    if (AXError rc = children(desktop.get(), &applications)) return rc;
    // The most recently started application first.
    std::reverse(applications.begin(), applications.end());
  }
  bool sawHung = false;
  for (const Object& application : applications) {
    if (isOwnProcess(application.get())) continue;
    AXError rc = usable(application.get());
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
      InfoRef windowInfo;
      if (infoOf(window.get(), &windowInfo) != kAXErrorSuccess) continue;
      if (Object focused = findFocusedBelow(window.get(), *windowInfo)) {
        *out = focused;
        return kAXErrorSuccess;
      }
    }
  }
  return sawHung ? kAXErrorCannotComplete : kAXErrorNoValue;
}

// The deepest focused element below a window: in one request where the toolkit can match on a
// state, else by a bounded walk over the showing part of the tree.
Object AtspiDesktop::findFocusedBelow(AtspiAccessible* root, const Info& rootInfo) {
  if (rootInfo.collection) {
    GArray* found = nullptr;
    AXError rc = request(root, [&](GError** error) {
      AtspiStateSet* wanted = atspi_state_set_new(nullptr);
      atspi_state_set_add(wanted, ATSPI_STATE_FOCUSED);
      AtspiMatchRule* rule = atspi_match_rule_new(
          wanted, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
          ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
      found = atspi_collection_get_matches(ATSPI_COLLECTION(root), rule,
                                           ATSPI_Collection_SORT_ORDER_CANONICAL, 0, TRUE, error);
      g_object_unref(rule);
      g_object_unref(wanted);
      return found != nullptr;
    });
    if (rc == kAXErrorSuccess) {
      Object deepest;
      for (guint i = 0; i < found->len; ++i) {
        auto* match = g_array_index(found, AtspiAccessible*, i);
        if (match != root) deepest = Object::share(match);
        g_object_unref(match);
      }
      g_array_free(found, TRUE);
      return deepest ? nearestText(deepest) : Object();
    }
    if (rc == kAXErrorCannotComplete || rc == kAXErrorInvalidUIElement) return Object();
  }
  std::deque<Object> queue;
  std::vector<Object> start;
  if (children(root, &start) != kAXErrorSuccess) return Object();
  queue.insert(queue.end(), start.begin(), start.end());
  Object focused;
  for (int visited = 0; !queue.empty() && visited < kMaxSearchNodes; ++visited) {
    Object node = queue.front();
    queue.pop_front();
    GRef<AtspiStateSet> set;
    if (states(node.get(), &set) != kAXErrorSuccess) {
      if (usable(root) != kAXErrorSuccess) break;
      continue;
    }
    if (contains(set.get(), ATSPI_STATE_FOCUSED)) focused = node;
    if (!contains(set.get(), ATSPI_STATE_SHOWING) ||
        contains(set.get(), ATSPI_STATE_MANAGES_DESCENDANTS)) {
      continue;
    }
    std::vector<Object> below;
    if (children(node.get(), &below) == kAXErrorSuccess) {
      queue.insert(queue.end(), below.begin(), below.end());
    }
  }
  return focused ? nearestText(focused) : Object();
}

// --- Hit testing ---------------------------------------------------------------------------------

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
    AtspiRect* extents = nullptr;
    if (request(window.get(), [&](GError** error) {
          extents = atspi_component_get_extents(ATSPI_COMPONENT(window.get()),
                                                ATSPI_COORD_TYPE_SCREEN, error);
          return extents != nullptr;
        }) != kAXErrorSuccess) {
      g_free(extents);
      continue;
    }
    bool inside = x >= extents->x && y >= extents->y && x < extents->x + extents->width &&
                  y < extents->y + extents->height;
    double distance = 0;
    if (frame) {
      distance = std::abs(extents->x - frame->origin.x) + std::abs(extents->y - frame->origin.y) +
                 std::abs(extents->width - frame->size.width) +
                 std::abs(extents->height - frame->size.height);
    }
    g_free(extents);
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
    AtspiAccessible* child = nullptr;
    if (request(current.get(), [&](GError** error) {
          child = atspi_component_get_accessible_at_point(ATSPI_COMPONENT(current.get()), x, y,
                                                          ATSPI_COORD_TYPE_SCREEN, error);
          return true;
        }) != kAXErrorSuccess) {
      break;
    }
    Object next = Object::adopt(child);
    if (!next || next.get() == current.get()) break;
    current = std::move(next);
  }
  return nearestText(current);
}

// The element itself, or the closest text element it lies in.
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

// --- Operations ----------------------------------------------------------------------------------

AXError AtspiDesktop::copyAttributeNames(const AXUIElement& e, CFArrayRef* names) {
  AtspiAccessible* obj = nullptr;
  bool systemWide = false;
  if (AXError rc = resolve(e, &obj, &systemWide)) return rc;
  if (systemWide) {
    *names = nameArray(kSystemWideNames);
    return kAXErrorSuccess;
  }
  InfoRef i;
  if (AXError rc = infoOf(obj, &i)) return rc;
  *names = nameArray(attributeNames(*i));
  return kAXErrorSuccess;
}

AXError AtspiDesktop::copyAttributeValue(const AXUIElement& e, const std::u16string& attribute,
                                         CFTypeRef* value) {
  AtspiAccessible* obj = nullptr;
  bool systemWide = false;
  if (AXError rc = resolve(e, &obj, &systemWide)) return rc;
  if (systemWide) return systemWideValue(attribute, value);
  InfoRef i;
  if (AXError rc = infoOf(obj, &i)) return rc;
  if (!listed(attributeNames(*i), attribute)) return kAXErrorAttributeUnsupported;
  return elementValue(obj, *i, attribute, value);
}

AXError AtspiDesktop::copyActionNames(const AXUIElement& e, CFArrayRef* names) {
  AtspiAccessible* obj = nullptr;
  bool systemWide = false;
  if (AXError rc = resolve(e, &obj, &systemWide)) return rc;
  if (systemWide) {
    *names = cf::array();
    return kAXErrorSuccess;
  }
  InfoRef i;
  if (AXError rc = infoOf(obj, &i)) return rc;
  std::vector<std::u16string> list;
  if (AXError rc = actionNames(obj, *i, &list)) return rc;
  *names = cf::stringArray(list);
  return kAXErrorSuccess;
}

AXError AtspiDesktop::findAction(const AXUIElement& e, const std::u16string& action,
                                 AtspiAccessible** obj, gint* index) {
  bool systemWide = false;
  if (AXError rc = resolve(e, obj, &systemWide)) return rc;
  if (systemWide) return kAXErrorActionUnsupported;
  InfoRef i;
  if (AXError rc = infoOf(*obj, &i)) return rc;
  std::vector<std::u16string> list;
  if (AXError rc = actionNames(*obj, *i, &list)) return rc;
  auto it = std::find(list.begin(), list.end(), action);
  if (it == list.end()) return kAXErrorActionUnsupported;
  *index = static_cast<gint>(it - list.begin());
  return kAXErrorSuccess;
}

AXError AtspiDesktop::copyActionDescription(const AXUIElement& e, const std::u16string& action,
                                            CFStringRef* description) {
  AtspiAccessible* obj = nullptr;
  gint index = 0;
  if (AXError rc = findAction(e, action, &obj, &index)) return rc;
  gchar* text = nullptr;
  if (AXError rc = request(obj, [&](GError** error) {
        text = atspi_action_get_action_description(ATSPI_ACTION(obj), index, error);
        return text != nullptr;
      })) {
    g_free(text);
    return rc;
  }
  std::u16string result = u16(text);
  g_free(text);
  if (result.empty()) {
    // A toolkit that describes nothing may still name the action in the user's language; not
    // every toolkit answers this (Qt 6.4 does not), so a failure here is no failure.
    GError* ignored = nullptr;
    GString localized(atspi_action_get_localized_name(ATSPI_ACTION(obj), index, &ignored));
    if (ignored) g_error_free(ignored);
    if (localized) result = u16(localized.get());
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

AXError AtspiDesktop::isAttributeSettable(const AXUIElement& e, const std::u16string& attribute,
                                          bool* settable) {
  AtspiAccessible* obj = nullptr;
  bool systemWide = false;
  if (AXError rc = resolve(e, &obj, &systemWide)) return rc;
  if (systemWide) {
    if (!listed(kSystemWideNames, attribute)) return kAXErrorAttributeUnsupported;
    *settable = false;
    return kAXErrorSuccess;
  }
  InfoRef i;
  if (AXError rc = infoOf(obj, &i)) return rc;
  if (!listed(attributeNames(*i), attribute)) return kAXErrorAttributeUnsupported;
  bool result = false;
  if ((attribute == kAXValueAttribute && (i->editableText || (!i->text && i->value))) ||
      attribute == kFocused) {
    GRef<AtspiStateSet> set;
    if (AXError rc = states(obj, &set)) return rc;
    if (attribute == kFocused) {
      result = i->component && contains(set.get(), ATSPI_STATE_FOCUSABLE);
    } else if (i->text) {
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
  AtspiAccessible* obj = nullptr;
  bool systemWide = false;
  if (AXError rc = resolve(e, &obj, &systemWide)) return rc;
  if (systemWide) {
    return listed(kSystemWideNames, attribute) ? kAXErrorIllegalArgument
                                               : kAXErrorAttributeUnsupported;
  }
  InfoRef i;
  if (AXError rc = infoOf(obj, &i)) return rc;
  if (!listed(attributeNames(*i), attribute)) return kAXErrorAttributeUnsupported;

  if (attribute == kAXValueAttribute && i->text) {
    auto text = cf::as<CFString>(value);
    if (!text) return kAXErrorIllegalArgument;
    if (!i->editableText) return kAXErrorCannotComplete;
    std::string utf8 = ustr::toUtf8(text->value());
    return request(obj, [&](GError** error) {
      return atspi_editable_text_set_text_contents(ATSPI_EDITABLE_TEXT(obj), utf8.c_str(), error) !=
             FALSE;
    });
  }
  if (attribute == kAXValueAttribute && i->value) {
    auto number = cf::as<CFNumber>(value);
    if (!number) return kAXErrorIllegalArgument;
    return request(obj, [&](GError** error) {
      return atspi_value_set_current_value(ATSPI_VALUE(obj), number->doubleValue(), error) != FALSE;
    });
  }
  if (attribute == kAXSelectedTextRangeAttribute) {
    CFRange range;
    if (!AXValueGetValue(value, kAXValueCFRangeType, &range) || range.location < 0 ||
        range.length < 0) {
      return kAXErrorIllegalArgument;
    }
    AtspiText* text = ATSPI_TEXT(obj);
    std::u16string current;
    if (AXError rc = wholeText(obj, &current)) return rc;
    gint count = 0;
    if (AXError rc = request(obj, [&](GError** error) {
          count = atspi_text_get_character_count(text, error);
          return count >= 0;
        })) {
      return rc;
    }
    auto units = atspi_text::unitsOf(current, count);
    if (!units) return kAXErrorCannotComplete;  // the text is changing under us
    if (range.location + range.length > static_cast<std::int64_t>(current.size())) {
      return kAXErrorIllegalArgument;
    }
    auto start = static_cast<gint>(atspi_text::fromUtf16(current, *units, range.location));
    auto end =
        static_cast<gint>(atspi_text::fromUtf16(current, *units, range.location + range.length));
    gint selections = 0;
    if (AXError rc = request(obj, [&](GError** error) {
          selections = atspi_text_get_n_selections(text, error);
          return selections >= 0;
        })) {
      return rc;
    }
    if (start == end) {
      for (gint n = selections - 1; n >= 0; --n) {
        if (AXError rc = request(obj, [&](GError** error) {
              return atspi_text_remove_selection(text, n, error) != FALSE;
            })) {
          return rc;
        }
      }
      return request(obj, [&](GError** error) {
        return atspi_text_set_caret_offset(text, start, error) != FALSE;
      });
    }
    return request(obj, [&](GError** error) {
      return (selections > 0 ? atspi_text_set_selection(text, 0, start, end, error)
                             : atspi_text_add_selection(text, start, end, error)) != FALSE;
    });
  }
  if (attribute == kFocused) {
    auto flag = cf::as<CFBoolean>(value);
    auto number = cf::as<CFNumber>(value);
    if (!flag && !number) return kAXErrorIllegalArgument;
    bool focus = flag ? flag->value() : number->int64Value() != 0;
    if (!focus) return kAXErrorCannotComplete;  // focus can be given, not taken away
    if (!i->component) return kAXErrorCannotComplete;
    return request(obj, [&](GError** error) {
      return atspi_component_grab_focus(ATSPI_COMPONENT(obj), error) != FALSE;
    });
  }
  return kAXErrorCannotComplete;
}

AXError AtspiDesktop::getAttributeValueCount(const AXUIElement& e, const std::u16string& attribute,
                                             CFIndex* count) {
  AtspiAccessible* obj = nullptr;
  bool systemWide = false;
  if (AXError rc = resolve(e, &obj, &systemWide)) return rc;
  if (systemWide) {
    return listed(kSystemWideNames, attribute) ? kAXErrorIllegalArgument
                                               : kAXErrorAttributeUnsupported;
  }
  InfoRef i;
  if (AXError rc = infoOf(obj, &i)) return rc;
  if (!listed(attributeNames(*i), attribute)) return kAXErrorAttributeUnsupported;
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
    if (AXError rc = elementValue(obj, *i, attribute, &rows)) return rc;
    *count = cf::as<CFArray>(rows)->count();
    return kAXErrorSuccess;
  }
  return kAXErrorIllegalArgument;  // not an array
}

AXError AtspiDesktop::getPid(const AXUIElement& e, pid_t* pid) {
  AtspiAccessible* obj = nullptr;
  bool systemWide = false;
  if (AXError rc = resolve(e, &obj, &systemWide)) return rc;
  if (systemWide) return kAXErrorIllegalArgument;
  return processOf(obj, pid);
}

// The bus knows the process behind a name, so this answers for a hung application too.
AXError AtspiDesktop::processOf(AtspiAccessible* obj, pid_t* pid) {
  const char* name = busNameOf(obj);
  if (!name) return kAXErrorInvalidUIElement;
  pumpBus();
  AppState& state = app(name);
  if (!learnProcess(obj, state) || !alive(obj, state)) return kAXErrorInvalidUIElement;
  *pid = state.pid;
  return kAXErrorSuccess;
}

AXError AtspiDesktop::copyElementAtPosition(const AXUIElement& e, float x, float y,
                                            AXUIElementRef* result) {
  AtspiAccessible* obj = nullptr;
  bool systemWide = false;
  if (AXError rc = resolve(e, &obj, &systemWide)) return rc;
  int px = static_cast<int>(std::floor(x));
  int py = static_cast<int>(std::floor(y));
  Object window;
  if (systemWide) {
    auto top = windows_.topmostAt(px, py);
    if (!top) return kAXErrorNoValue;
    if (top->pid == ::getpid()) return kAXErrorNoValue;  // our own window: not ours to ask
    GRef<AtspiAccessible> desktop = GRef<AtspiAccessible>::adopt(atspi_get_desktop(0));
    if (!desktop) return kAXErrorFailure;
    std::vector<Object> applications;
    if (AXError rc = children(desktop.get(), &applications)) return rc;
    AXError last = kAXErrorNoValue;
    for (const Object& application : applications) {
      const char* name = busNameOf(application.get());
      if (!name) continue;
      AppState& state = app(name);
      pid_t pid = 0;
      if (state.pid == 0 && processOf(application.get(), &pid) != kAXErrorSuccess) continue;
      if (state.pid != top->pid) continue;
      last = windowAt(application.get(), px, py, &top->frame, &window);
      if (last == kAXErrorSuccess) break;
    }
    if (!window) return last;
  } else {
    InfoRef i;
    if (AXError rc = infoOf(obj, &i)) return rc;
    if (!i->isApplication()) return kAXErrorIllegalArgument;
    if (AXError rc = windowAt(obj, px, py, nullptr, &window)) return rc;
  }
  Object hit = descend(window, px, py);
  *result = element(hit.get());
  return kAXErrorSuccess;
}

// A private connection: the shared one of libdbus would end the process if the bus went away.
DBusConnection* openSessionBus() {
  std::string address;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
    address = env;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    if (!std::filesystem::exists(socket, ec)) return nullptr;
    address = "unix:path=" + socket.string();
  } else {
    return nullptr;  // and never start one (libdbus would try to, through X11)
  }
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
  if (!connection) {
    dbus_error_free(&error);
    return nullptr;
  }
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  if (!dbus_bus_register(connection, &error)) {
    dbus_error_free(&error);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return nullptr;
  }
  return connection;
}

}  // namespace

bool atspiAccessibilityEnabled() {
  DBusConnection* connection = openSessionBus();
  if (!connection) return false;
  bool enabled = false;
  DBusMessage* message = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                      DBUS_INTERFACE_PROPERTIES, "Get");
  const char* interface = "org.a11y.Status";
  const char* property = "IsEnabled";
  if (message && dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                          &property, DBUS_TYPE_INVALID)) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection, message, 500, &error);
    if (reply) {
      DBusMessageIter iter;
      DBusMessageIter variant;
      if (dbus_message_iter_init(reply, &iter) &&
          dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
          dbus_bool_t value = FALSE;
          dbus_message_iter_get_basic(&variant, &value);
          enabled = value;
        }
      }
      dbus_message_unref(reply);
    }
    dbus_error_free(&error);
  }
  if (message) dbus_message_unref(message);
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
  return enabled;
}

std::shared_ptr<AccessibilityBackend> makeAtspiBackend(const AtspiBackendOptions& options) {
  return std::make_shared<AtspiDesktop>(options);
}
