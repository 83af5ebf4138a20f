// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 event source. Raw events (XI_RawKeyPress, XI_RawButtonPress) reach a client that
// selects them on the root window whatever window the input goes to and whoever else listens,
// which the ordinary events do not. Raw events carry no auto-repeat: the repeats are taken from
// the slave devices' ordinary XI_KeyPress events, which reach the root window because
// applications select key events for the master devices only. The characters come from
// libxkbcommon with the keyboard's keymap and state kept current by XKB events, and composed
// through the locale's compose table (a dead key types nothing, the key after it the composed
// character).
#include "desktop/linux/x11/x11_event_source.h"

#include <unistd.h>
#include <xcb/xinput.h>
// xcb's XKB header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "appkit/screen.h"
#include "desktop/linux/x11/x11_connection.h"
#include "desktop/linux/x11/x11_keys.h"
#include "foundation/log.h"
#include "foundation/ustring.h"

namespace x11 {
namespace {

template <class T, void (*Unref)(T*)>
struct Unrefer {
  void operator()(T* p) const noexcept { Unref(p); }
};
using XkbContext = std::unique_ptr<xkb_context, Unrefer<xkb_context, xkb_context_unref>>;
using XkbKeymap = std::unique_ptr<xkb_keymap, Unrefer<xkb_keymap, xkb_keymap_unref>>;
using XkbState = std::unique_ptr<xkb_state, Unrefer<xkb_state, xkb_state_unref>>;
using XkbComposeTable =
    std::unique_ptr<xkb_compose_table, Unrefer<xkb_compose_table, xkb_compose_table_unref>>;
using XkbComposeState =
    std::unique_ptr<xkb_compose_state, Unrefer<xkb_compose_state, xkb_compose_state_unref>>;

// The focus value that sends key events to the window under the pointer.
constexpr xcb_window_t kPointerRoot = 1;

// The head that every XKB event shares.
struct XkbAnyEvent {
  uint8_t response_type;
  uint8_t xkbType;
  uint16_t sequence;
  xcb_timestamp_t time;
  uint8_t deviceID;
};

// The locale whose compose table the applications use. Without a locale the UTF-8 table
// stands, as GTK's built-in one does.
std::string composeLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      std::string locale = value;
      if (locale == "C" || locale == "POSIX") break;
      return locale;
    }
  }
  return "C.UTF-8";
}

std::u16string keysymCharacters(xkb_keysym_t keysym) {
  char buffer[16];
  int n = xkb_keysym_to_utf8(keysym, buffer, sizeof buffer);
  return n > 1 ? ustr::fromUtf8(std::string_view(buffer, static_cast<std::size_t>(n - 1))) : u"";
}

}  // namespace

struct EventSource::Impl {
  std::shared_ptr<Connection> connection;
  xcb_window_t root = 0;
  int rootHeight = 0;
  uint8_t xinputOpcode = 0;
  uint8_t xkbEventBase = 0;
  int32_t keyboardDevice = -1;
  xcb_atom_t netWmPid = XCB_ATOM_NONE;
  std::vector<uint16_t> masterDevices;
  std::vector<uint8_t> buttonMap;  // physical button - 1 -> logical button

  XkbContext context;
  XkbKeymap keymap;
  XkbState state;
  XkbComposeTable composeTable;
  XkbComposeState compose;

  // Every raw key press is followed by the same press as an ordinary event of its slave
  // device; that one is not a repeat and is skipped.
  struct {
    bool pending = false;
    uint16_t device = 0;
    uint32_t keycode = 0;
  } echo;

  std::unique_ptr<QSocketNotifier> notifier;
  std::deque<XcbPtr<xcb_generic_event_t>> queue;
  bool dispatching = false;
  bool lost = false;

  xcb_connection_t* c() const { return connection->get(); }

  bool open(std::shared_ptr<Connection> shared, const std::string& display, std::string* error);
  bool setUpKeyboard(std::string* error);
  bool loadKeymap();
  bool selectEvents(std::string* error);
  void readMasterDevices();
  void readButtonMap();

  void onReadable();
  void takeQueued();
  void handle(const xcb_generic_event_t& event);
  void handleXkb(const xcb_generic_event_t& event);
  void handleInput(const xcb_ge_generic_event_t& event);
  void keyPressed(uint32_t keycode);
  void buttonPressed(uint32_t button);

  std::optional<std::u16string> characters(uint32_t keycode);
  struct Target {
    CGPoint location;
    bool ours = false;
  };
  Target target(bool keyboard);
  bool ownedByThisProcess(xcb_window_t window);
  CGPoint cocoaPoint(int x, int y) const;
};

EventSource::EventSource(std::string display) : display_(std::move(display)) {}
EventSource::EventSource(std::shared_ptr<Connection> connection) : shared_(std::move(connection)) {}
EventSource::~EventSource() = default;

bool EventSource::start(std::string* error) {
  if (impl_) return true;
  if (!QCoreApplication::instance()) {
    if (error) *error = "there is no application event loop to deliver the events on";
    return false;
  }
  auto impl = std::make_unique<Impl>();
  if (!impl->open(shared_, display_, error) || !impl->setUpKeyboard(error) ||
      !impl->selectEvents(error)) {
    return false;
  }
  Impl* p = impl.get();
  impl->notifier =
      std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(impl->c()), QSocketNotifier::Read);
  QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, [p] { p->onReadable(); });
  // A reply waited for elsewhere on the connection reads the events that came before it into
  // xcb's queue, and then the socket no longer tells of them.
  if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) {
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, impl->notifier.get(),
                     [p] { p->takeQueued(); });
  }
  impl_ = std::move(impl);
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    platformLog("in a Wayland session only the input of X11 applications can be watched");
  }
  // Events may already wait in the connection's queue, read there by the set-up's replies.
  p->onReadable();
  return true;
}

void EventSource::handlePendingEvents() {
  if (!impl_ || impl_->lost) return;
  // The reply comes after every event that the server sent before it.
  reply<xcb_get_input_focus_reply_t>(impl_->c(), xcb_get_input_focus(impl_->c()),
                                     xcb_get_input_focus_reply);
  impl_->onReadable();
}

bool EventSource::Impl::open(std::shared_ptr<Connection> shared, const std::string& display,
                             std::string* error) {
  connection = shared ? std::move(shared) : Connection::open(display, error);
  if (!connection) return false;
  if (connection->lost()) {
    if (error) *error = "the connection to the X11 display was lost";
    return false;
  }
  root = connection->root();
  rootHeight = connection->screen().height_in_pixels;
  netWmPid = connection->atoms().netWmPid;

  const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c(), &xcb_input_id);
  if (!xi || !xi->present) {
    if (error) *error = "the X server has no XInput extension";
    return false;
  }
  xinputOpcode = xi->major_opcode;
  // 2.1 and later deliver raw events even while another client grabs the device.
  auto version = reply<xcb_input_xi_query_version_reply_t>(
      c(), xcb_input_xi_query_version(c(), 2, 2), xcb_input_xi_query_version_reply);
  if (!version || version->major_version < 2 ||
      (version->major_version == 2 && version->minor_version < 1)) {
    if (error) {
      *error = "the X server's XInput is older than 2.1";
      if (version) {
        *error += " (it has " + std::to_string(version->major_version) + "." +
                  std::to_string(version->minor_version) + ")";
      }
    }
    return false;
  }
  return true;
}

bool EventSource::Impl::setUpKeyboard(std::string* error) {
  if (!xkb_x11_setup_xkb_extension(
          c(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase, nullptr)) {
    if (error) *error = "the X server has no usable XKB extension";
    return false;
  }
  context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  keyboardDevice = context ? xkb_x11_get_core_keyboard_device_id(c()) : -1;
  if (keyboardDevice < 0 || !loadKeymap()) {
    if (error) *error = "cannot read the keyboard's keymap from the X server";
    return false;
  }
  // Without a compose table dead keys type nothing and the key after them its own character.
  composeTable.reset(xkb_compose_table_new_from_locale(context.get(), composeLocale().c_str(),
                                                       XKB_COMPOSE_COMPILE_NO_FLAGS));
  if (composeTable) {
    compose.reset(xkb_compose_state_new(composeTable.get(), XKB_COMPOSE_STATE_NO_FLAGS));
  }
  return true;
}

bool EventSource::Impl::loadKeymap() {
  XkbKeymap newKeymap(xkb_x11_keymap_new_from_device(context.get(), c(), keyboardDevice,
                                                     XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!newKeymap) return false;
  XkbState newState(xkb_x11_state_new_from_device(newKeymap.get(), c(), keyboardDevice));
  if (!newState) return false;
  keymap = std::move(newKeymap);
  state = std::move(newState);
  return true;
}

bool EventSource::Impl::selectEvents(std::string* error) {
  struct Mask {
    xcb_input_event_mask_t head;
    uint32_t bits;
  };
  const Mask masks[2] = {
      {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
       XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS},
      {{XCB_INPUT_DEVICE_ALL, 1},
       XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_HIERARCHY},
  };
  XcbPtr<xcb_generic_error_t> inputError(
      xcb_request_check(c(), xcb_input_xi_select_events_checked(c(), root, 2, &masks[0].head)));

  constexpr uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                              XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  constexpr uint16_t mapParts =
      XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
      XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
      XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  constexpr uint16_t stateParts = XCB_XKB_STATE_PART_MODIFIER_BASE |
                                  XCB_XKB_STATE_PART_MODIFIER_LATCH |
                                  XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                                  XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.affectState = stateParts;
  details.stateDetails = stateParts;
  XcbPtr<xcb_generic_error_t> xkbError(xcb_request_check(
      c(),
      xcb_xkb_select_events_aux_checked(c(), static_cast<xcb_xkb_device_spec_t>(keyboardDevice),
                                        events, 0, 0, mapParts, mapParts, &details)));
  if (inputError || xkbError) {
    if (error) *error = "the X server refused to report input events";
    return false;
  }
  readMasterDevices();
  readButtonMap();
  return true;
}

void EventSource::Impl::readMasterDevices() {
  auto r = reply<xcb_input_xi_query_device_reply_t>(
      c(), xcb_input_xi_query_device(c(), XCB_INPUT_DEVICE_ALL_MASTER),
      xcb_input_xi_query_device_reply);
  if (!r) return;
  masterDevices.clear();
  for (auto it = xcb_input_xi_query_device_infos_iterator(r.get()); it.rem;
       xcb_input_xi_device_info_next(&it)) {
    masterDevices.push_back(it.data->deviceid);
  }
}

void EventSource::Impl::readButtonMap() {
  auto r = reply<xcb_get_pointer_mapping_reply_t>(c(), xcb_get_pointer_mapping(c()),
                                                  xcb_get_pointer_mapping_reply);
  if (!r) return;
  const uint8_t* map = xcb_get_pointer_mapping_map(r.get());
  buttonMap.assign(map, map + xcb_get_pointer_mapping_map_length(r.get()));
}

void EventSource::Impl::onReadable() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(c())) queue.emplace_back(event);
  // A handler that runs an event loop of its own comes back here: the events it brings are
  // queued behind the one being handled, so that handlers still run one at a time and in order.
  if (!dispatching) {
    dispatching = true;
    while (!queue.empty()) {
      XcbPtr<xcb_generic_event_t> event = std::move(queue.front());
      queue.pop_front();
      handle(*event);
      // Replies waited for while handling may have brought events along.
      while (xcb_generic_event_t* more = xcb_poll_for_queued_event(c())) queue.emplace_back(more);
    }
    dispatching = false;
  }
  if (xcb_connection_has_error(c()) && !lost) {
    lost = true;
    notifier->setEnabled(false);
    platformLog(
        "lost the connection to the X11 display: other applications' input is no "
        "longer watched");
  }
}

void EventSource::Impl::takeQueued() {
  if (lost) return;
  bool any = false;
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c())) {
    queue.emplace_back(event);
    any = true;
  }
  if (any) onReadable();
}

void EventSource::Impl::handle(const xcb_generic_event_t& event) {
  const uint8_t type = event.response_type & 0x7F;
  if (type == XCB_GE_GENERIC) {
    const auto& ge = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    if (ge.extension == xinputOpcode) handleInput(ge);
  } else if (type == xkbEventBase) {
    handleXkb(event);
  } else if (type == XCB_MAPPING_NOTIFY) {
    if (reinterpret_cast<const xcb_mapping_notify_event_t&>(event).request == XCB_MAPPING_POINTER) {
      readButtonMap();
    }
  }
}

void EventSource::Impl::handleXkb(const xcb_generic_event_t& event) {
  const auto& any = reinterpret_cast<const XkbAnyEvent&>(event);
  if (any.deviceID != keyboardDevice) return;
  switch (any.xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
      if (reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t&>(event).changed &
          XCB_XKB_NKN_DETAIL_KEYCODES) {
        loadKeymap();
      }
      break;
    case XCB_XKB_MAP_NOTIFY:
      loadKeymap();
      break;
    case XCB_XKB_STATE_NOTIFY: {
      const auto& s = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event);
      xkb_state_update_mask(state.get(), s.baseMods, s.latchedMods, s.lockedMods,
                            static_cast<xkb_layout_index_t>(s.baseGroup),
                            static_cast<xkb_layout_index_t>(s.latchedGroup), s.lockedGroup);
      break;
    }
    default:
      break;
  }
}

void EventSource::Impl::handleInput(const xcb_ge_generic_event_t& event) {
  switch (event.event_type) {
    case XCB_INPUT_RAW_KEY_PRESS: {
      const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
      echo = {true, raw.sourceid, raw.detail};
      keyPressed(raw.detail);
      break;
    }
    case XCB_INPUT_KEY_PRESS: {
      const auto& key = reinterpret_cast<const xcb_input_key_press_event_t&>(event);
      // Master devices repeat what their slaves send, and reach the root window only where no
      // application listens.
      if (std::find(masterDevices.begin(), masterDevices.end(), key.deviceid) !=
          masterDevices.end()) {
        break;
      }
      if (echo.pending && echo.device == key.deviceid && echo.keycode == key.detail) {
        echo.pending = false;
      } else if (key.flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) {
        keyPressed(key.detail);
      }
      break;
    }
    case XCB_INPUT_RAW_BUTTON_PRESS: {
      const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
      buttonPressed(raw.detail);
      break;
    }
    case XCB_INPUT_HIERARCHY:
      readMasterDevices();
      break;
    default:
      break;
  }
}

void EventSource::Impl::keyPressed(uint32_t keycode) {
  std::optional<std::u16string> text = characters(keycode);
  if (!text) return;
  Target t = target(true);
  if (t.ours) return;
  global_events::dispatch(NSEvent::keyDown(std::move(*text), t.location));
}

void EventSource::Impl::buttonPressed(uint32_t button) {
  // Raw events report the device's own button; the pointer mapping says which one the user
  // sees as the left button (a left-handed mapping swaps them).
  uint32_t logical = button >= 1 && button <= buttonMap.size() ? buttonMap[button - 1] : button;
  if (logical != 1) return;
  Target t = target(false);
  if (t.ours) return;
  global_events::dispatch(NSEvent::mouseDown(t.location));
}

std::optional<std::u16string> EventSource::Impl::characters(uint32_t keycode) {
  const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state.get(), keycode);
  if (isModifierKeysym(keysym) || isSystemKeysym(keysym)) return std::nullopt;
  if (compose && xkb_compose_state_feed(compose.get(), keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(compose.get())) {
      case XKB_COMPOSE_COMPOSING:
        return u"";
      case XKB_COMPOSE_COMPOSED: {
        char buffer[64];
        int n = xkb_compose_state_get_utf8(compose.get(), buffer, sizeof buffer);
        std::u16string text =
            n > 0 && static_cast<std::size_t>(n) < sizeof buffer
                ? ustr::fromUtf8(std::string_view(buffer, static_cast<std::size_t>(n)))
                : keysymCharacters(xkb_compose_state_get_one_sym(compose.get()));
        xkb_compose_state_reset(compose.get());
        return text;
      }
      case XKB_COMPOSE_CANCELLED:
        // The key that broke the sequence still counts as typed.
        xkb_compose_state_reset(compose.get());
        break;
      case XKB_COMPOSE_NOTHING:
        break;
    }
  }
  if (auto fixed = fixedKeyCharacters(keysym)) return fixed;
  int n = xkb_state_key_get_utf8(state.get(), keycode, nullptr, 0);
  if (n <= 0) return u"";
  std::string utf8(static_cast<std::size_t>(n) + 1, '\0');
  xkb_state_key_get_utf8(state.get(), keycode, utf8.data(), utf8.size());
  utf8.resize(static_cast<std::size_t>(n));
  return ustr::fromUtf8(utf8);
}

EventSource::Impl::Target EventSource::Impl::target(bool keyboard) {
  xcb_query_pointer_cookie_t pointerCookie = xcb_query_pointer(c(), root);
  xcb_get_input_focus_cookie_t focusCookie{};
  if (keyboard) focusCookie = xcb_get_input_focus(c());
  auto pointer = reply<xcb_query_pointer_reply_t>(c(), pointerCookie, xcb_query_pointer_reply);
  xcb_window_t window = pointer ? pointer->child : XCB_NONE;
  if (keyboard) {
    auto focus = reply<xcb_get_input_focus_reply_t>(c(), focusCookie, xcb_get_input_focus_reply);
    // Keys go to the focused window, or to the window under the pointer when the focus is the
    // pointer's root; with no focus at all they go nowhere, so not to this program either.
    if (!focus || focus->focus == XCB_NONE) {
      window = XCB_NONE;
    } else if (focus->focus != kPointerRoot && focus->focus != root) {
      window = focus->focus;
    }
  }
  Target t;
  if (pointer) t.location = cocoaPoint(pointer->root_x, pointer->root_y);
  t.ours = ownedByThisProcess(window);
  return t;
}

bool EventSource::Impl::ownedByThisProcess(xcb_window_t window) {
  if (window == XCB_NONE || window == root) return false;
  std::vector<xcb_window_t> qtWindows;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
      QGuiApplication::platformName() == QLatin1String("xcb")) {
    for (QWindow* w : QGuiApplication::allWindows()) {
      if (w->handle()) qtWindows.push_back(static_cast<xcb_window_t>(w->winId()));
    }
  }
  const auto pid = static_cast<uint32_t>(::getpid());
  auto requestPid = [&](xcb_window_t w) {
    return xcb_get_property(c(), 0, w, netWmPid, XCB_ATOM_CARDINAL, 0, 1);
  };
  // 0 when the window has no pid (or is gone).
  auto pidOf = [&](xcb_get_property_cookie_t cookie) -> uint32_t {
    auto r = reply<xcb_get_property_reply_t>(c(), cookie, xcb_get_property_reply);
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return 0;
    return *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  };
  auto ours = [&](xcb_window_t w, uint32_t windowPid) {
    return windowPid == pid || std::find(qtWindows.begin(), qtWindows.end(), w) != qtWindows.end();
  };
  // Up from the window to its top-level window (a child of the root).
  for (int depth = 0; depth < 64 && window != XCB_NONE && window != root; ++depth) {
    xcb_query_tree_cookie_t treeCookie = xcb_query_tree(c(), window);
    xcb_get_property_cookie_t pidCookie = requestPid(window);
    auto tree = reply<xcb_query_tree_reply_t>(c(), treeCookie, xcb_query_tree_reply);
    const uint32_t windowPid = pidOf(pidCookie);
    if (ours(window, windowPid)) return true;
    if (!tree) return false;
    if (tree->parent == root) {
      if (windowPid != 0) return false;
      // A window manager's frame carries no pid; the application's window is one of its
      // children.
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      const int count = xcb_query_tree_children_length(tree.get());
      std::vector<xcb_get_property_cookie_t> cookies;
      for (int i = 0; i < count; ++i) cookies.push_back(requestPid(children[i]));
      bool found = false;
      for (int i = 0; i < count; ++i) found = ours(children[i], pidOf(cookies[i])) || found;
      return found;
    }
    window = tree->parent;
  }
  return false;
}

CGPoint EventSource::Impl::cocoaPoint(int x, int y) const {
  // Mirrored about the first screen's height, as the X11 screen list mirrors the frames: the
  // programs' conversion, about that screen's top edge, then gives back this very pixel.
  std::vector<NSScreen> screens = NSScreen::screens();
  const double height = screens.empty() ? rootHeight : screens.front().frame().size.height;
  return CGPoint{static_cast<double>(x), height - 1 - y};
}

}  // namespace x11
