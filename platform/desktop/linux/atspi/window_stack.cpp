// SPDX-License-Identifier: GPL-3.0-or-later
// The window lookups, on XCB: unlike Xlib, a lost X connection is reported as an error instead of
// ending the process.
#include "desktop/linux/atspi/window_stack.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "desktop/linux/x11/x11_connection.h"

namespace atspi_x11 {
namespace {

using x11::reply;
using x11::XcbPtr;

// How deep below a top-level window to look for the window that names its process: a window
// manager's frame holds the client window one or two levels down.
constexpr int kClientSearchDepth = 2;
// The focus value that sends key events to the window under the pointer.
constexpr xcb_window_t kPointerRoot = 1;

xcb_get_property_cookie_t askPid(xcb_connection_t* c, const x11::Connection& x, WindowId window) {
  return xcb_get_property(c, 0, window, x.atoms().netWmPid, XCB_ATOM_CARDINAL, 0, 1);
}

// The process a window names; 0 for none (or a window that has gone).
pid_t pidIn(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  auto property = reply<xcb_get_property_reply_t>(c, cookie, xcb_get_property_reply);
  if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4) {
    return 0;
  }
  std::uint32_t pid = 0;
  std::memcpy(&pid, xcb_get_property_value(property.get()), sizeof pid);
  return static_cast<pid_t>(pid);
}

// A text property of any string type (WM_CLASS holds two, NUL-separated: the caller splits it).
std::string stringIn(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  auto r = reply<xcb_get_property_reply_t>(c, cookie, xcb_get_property_reply);
  if (!r || r->format != 8) return {};
  const char* bytes = static_cast<const char*>(xcb_get_property_value(r.get()));
  return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

xcb_get_property_cookie_t askString(xcb_connection_t* c, WindowId window, xcb_atom_t property) {
  return xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
}

}  // namespace

WindowStack::WindowStack(std::shared_ptr<x11::Connection> shared) : shared_(std::move(shared)) {}
WindowStack::~WindowStack() = default;

x11::Connection* WindowStack::connection() {
  if (shared_) return shared_->lost() ? nullptr : shared_.get();
  if (!own_ || own_->lost()) own_ = x11::Connection::open({}, nullptr);
  return own_.get();
}

std::optional<pid_t> WindowStack::pidOf(x11::Connection& x, WindowId window, int depth) {
  xcb_connection_t* c = x.get();
  if (pid_t pid = pidIn(c, askPid(c, x, window)); pid > 0) return pid;
  if (depth >= kClientSearchDepth) return std::nullopt;
  auto tree = reply<xcb_query_tree_reply_t>(c, xcb_query_tree(c, window), xcb_query_tree_reply);
  if (!tree) return std::nullopt;
  xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
    if (auto pid = pidOf(x, children[i], depth + 1)) return pid;
  }
  return std::nullopt;
}

std::optional<TopWindow> WindowStack::topmostAt(int x, int y) {
  x11::Connection* link = connection();
  if (!link) return std::nullopt;
  xcb_connection_t* c = link->get();
  auto tree =
      reply<xcb_query_tree_reply_t>(c, xcb_query_tree(c, link->root()), xcb_query_tree_reply);
  if (!tree) return std::nullopt;
  xcb_window_t* children = xcb_query_tree_children(tree.get());
  int count = xcb_query_tree_children_length(tree.get());

  // Ask for every window's state and geometry at once, then read the answers from the top of
  // the stacking order down (the children come bottom first).
  std::vector<xcb_get_window_attributes_cookie_t> attributeCookies(count);
  std::vector<xcb_get_geometry_cookie_t> geometryCookies(count);
  for (int i = 0; i < count; ++i) {
    attributeCookies[i] = xcb_get_window_attributes(c, children[i]);
    geometryCookies[i] = xcb_get_geometry(c, children[i]);
  }
  std::optional<TopWindow> found;
  for (int i = count - 1; i >= 0; --i) {
    if (found) {
      xcb_discard_reply(c, attributeCookies[i].sequence);
      xcb_discard_reply(c, geometryCookies[i].sequence);
      continue;
    }
    auto attributes = reply<xcb_get_window_attributes_reply_t>(c, attributeCookies[i],
                                                               xcb_get_window_attributes_reply);
    auto geometry = reply<xcb_get_geometry_reply_t>(c, geometryCookies[i], xcb_get_geometry_reply);
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
      continue;
    }
    int outerWidth = geometry->width + 2 * geometry->border_width;
    int outerHeight = geometry->height + 2 * geometry->border_width;
    if (x < geometry->x || y < geometry->y || x >= geometry->x + outerWidth ||
        y >= geometry->y + outerHeight) {
      continue;
    }
    if (auto pid = pidOf(*link, children[i], 0)) {
      found = TopWindow{*pid, CGRectMake(geometry->x, geometry->y, outerWidth, outerHeight)};
    }
  }
  return found;
}

WindowClass WindowStack::classOf(WindowId window) {
  WindowClass identity;
  x11::Connection* link = connection();
  if (!link) return identity;
  xcb_connection_t* c = link->get();
  auto classCookie = askString(c, window, XCB_ATOM_WM_CLASS);
  auto gtkCookie = askString(c, window, link->atoms().gtkApplicationId);
  auto kdeCookie = askString(c, window, link->atoms().kdeDesktopFile);
  std::string classes = stringIn(c, classCookie);
  std::size_t nul = classes.find('\0');
  identity.instance = classes.substr(0, nul);
  if (nul != std::string::npos) {
    std::string rest = classes.substr(nul + 1);
    identity.className = rest.substr(0, rest.find('\0'));
  }
  identity.applicationId = stringIn(c, gtkCookie);
  std::string kde = stringIn(c, kdeCookie);
  if (identity.applicationId.empty()) identity.applicationId = std::move(kde);
  identity.applicationId = identity.applicationId.substr(0, identity.applicationId.find('\0'));
  return identity;
}

std::vector<WindowClass> WindowStack::windowClassesOf(pid_t pid) {
  std::vector<WindowClass> found;
  x11::Connection* link = pid > 0 ? connection() : nullptr;
  if (!link) return found;
  xcb_connection_t* c = link->get();
  // Level by level, each level's questions sent at once: the root's children, then the children
  // of those that name no process (a window manager's frames), and so on.
  std::vector<xcb_window_t> level{link->root()};
  for (int depth = 0; depth <= kClientSearchDepth && !level.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> trees;
    for (xcb_window_t window : level) trees.push_back(xcb_query_tree(c, window));
    std::vector<xcb_window_t> windows;
    for (auto cookie : trees) {
      auto tree = reply<xcb_query_tree_reply_t>(c, cookie, xcb_query_tree_reply);
      if (!tree) continue;
      xcb_window_t* children = xcb_query_tree_children(tree.get());
      windows.insert(windows.end(), children,
                     children + xcb_query_tree_children_length(tree.get()));
    }
    std::vector<xcb_get_property_cookie_t> pids;
    for (xcb_window_t window : windows) pids.push_back(askPid(c, *link, window));
    level.clear();
    for (std::size_t i = 0; i < windows.size(); ++i) {
      pid_t owner = pidIn(c, pids[i]);
      if (owner <= 0) {
        level.push_back(windows[i]);
      } else if (owner == pid) {
        found.push_back(classOf(windows[i]));
      }
    }
  }
  return found;
}

std::optional<WindowId> WindowStack::focusedWindowOf(pid_t pid) {
  x11::Connection* link = pid > 0 ? connection() : nullptr;
  if (!link) return std::nullopt;
  xcb_connection_t* c = link->get();
  const xcb_window_t root = link->root();
  auto focus =
      reply<xcb_get_input_focus_reply_t>(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
  xcb_window_t window = focus ? focus->focus : XCB_NONE;
  if (window == XCB_NONE || window == kPointerRoot || window == root) {
    // What the window manager made active gets the keys then, as far as the user can tell.
    auto active = reply<xcb_get_property_reply_t>(
        c, xcb_get_property(c, 0, root, link->atoms().netActiveWindow, XCB_ATOM_WINDOW, 0, 1),
        xcb_get_property_reply);
    window = XCB_NONE;
    if (active && active->format == 32 && xcb_get_property_value_length(active.get()) >= 4) {
      std::memcpy(&window, xcb_get_property_value(active.get()), sizeof window);
    }
    if (window == XCB_NONE || window == root) return std::nullopt;
  }
  // Up to the top-level window: the first window on the way that names a process is the
  // application's own (its children name none).
  for (int depth = 0; depth < 64; ++depth) {
    auto treeCookie = xcb_query_tree(c, window);
    auto pidCookie = askPid(c, *link, window);
    auto tree = reply<xcb_query_tree_reply_t>(c, treeCookie, xcb_query_tree_reply);
    pid_t owner = pidIn(c, pidCookie);
    if (owner > 0) return owner == pid ? std::optional<WindowId>(window) : std::nullopt;
    if (!tree) return std::nullopt;
    if (tree->parent == root) break;
    window = tree->parent;
  }
  // A window manager's frame has the focus: the application's window is inside it.
  std::vector<xcb_window_t> level{window};
  for (int depth = 0; depth < kClientSearchDepth && !level.empty(); ++depth) {
    std::vector<xcb_window_t> below;
    for (xcb_window_t parent : level) {
      auto tree = reply<xcb_query_tree_reply_t>(c, xcb_query_tree(c, parent), xcb_query_tree_reply);
      if (!tree) continue;
      xcb_window_t* children = xcb_query_tree_children(tree.get());
      below.insert(below.end(), children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::vector<xcb_get_property_cookie_t> pids;
    for (xcb_window_t child : below) pids.push_back(askPid(c, *link, child));
    level.clear();
    std::optional<WindowId> client;
    for (std::size_t i = 0; i < below.size(); ++i) {
      pid_t owner = pidIn(c, pids[i]);
      if (owner == pid && !client) client = below[i];
      if (owner <= 0) level.push_back(below[i]);
    }
    if (client) return client;
  }
  return std::nullopt;
}

}  // namespace atspi_x11
