// Topmost window at a point, on XCB: unlike Xlib, a lost X connection is reported as an error
// instead of ending the process.
#include "accessibility/atspi/window_stack.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace atspi_x11 {
namespace {

// XCB hands out replies allocated with malloc, which must be released with free and not with
// delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// How deep below a top-level window to look for the window that names its process: a window
// manager's frame holds the client window one or two levels down.
constexpr int kClientSearchDepth = 2;

}  // namespace

WindowStack::~WindowStack() {
  if (connection_) xcb_disconnect(connection_);
}

// Gives a working connection, reusing the present one as long as it has no error. The members are
// set only after every step has succeeded, so a failed attempt leaves `connection_` null and the
// next call tries again.
bool WindowStack::connect() {
  if (connection_ && !xcb_connection_has_error(connection_)) return true;
  if (connection_) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
  }
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  // xcb_connect returns an object even when it fails, and that object too has to be released with
  // xcb_disconnect.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Walks to the screen that the display name selected; running out of screens leaves `rem` at 0,
  // which the next test catches.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return false;
  }
  static const char kPidName[] = "_NET_WM_PID";
  Reply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kPidName - 1, kPidName), nullptr));
  if (!atom) {
    xcb_disconnect(c);
    return false;
  }
  connection_ = c;
  root_ = it.data->root;
  // Asked anew for each connection, because atom numbers are given out by the server and may
  // differ after it restarts.
  pidAtom_ = atom->atom;
  return true;
}

// Looks at the window itself first and then at its children from the top down, depth first, and
// returns the first process found. Called with depth 0 for a top-level window, it reaches windows
// two levels below. Needs an open connection.
std::optional<pid_t> WindowStack::pidOf(unsigned window, int depth) {
  Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
      nullptr));
  // A window without the property still gets a reply, with format 0, so having a reply is not
  // enough. The value length is in bytes: 4 is one 32-bit number.
  if (property && property->format == 32 && xcb_get_property_value_length(property.get()) >= 4) {
    std::uint32_t pid = 0;
    std::memcpy(&pid, xcb_get_property_value(property.get()), sizeof pid);
    if (pid > 0) return static_cast<pid_t>(pid);
  }
  if (depth >= kClientSearchDepth) return std::nullopt;
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
  if (!tree) return std::nullopt;
  xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
    if (auto pid = pidOf(children[i], depth + 1)) return pid;
  }
  return std::nullopt;
}

std::optional<TopWindow> WindowStack::topmostAt(int x, int y) {
  if (!connect()) return std::nullopt;
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
  if (!tree) return std::nullopt;
  xcb_window_t* children = xcb_query_tree_children(tree.get());
  int count = xcb_query_tree_children_length(tree.get());

  // Ask for every window's state and geometry at once, then read the answers from the top of
  // the stacking order down (the children come bottom first).
  std::vector<xcb_get_window_attributes_cookie_t> attributeCookies(count);
  // The requests go out in one batch, so that many windows cost about one round trip instead of
  // two for each.
  std::vector<xcb_get_geometry_cookie_t> geometryCookies(count);
  for (int i = 0; i < count; ++i) {
    attributeCookies[i] = xcb_get_window_attributes(connection_, children[i]);
    geometryCookies[i] = xcb_get_geometry(connection_, children[i]);
  }
  std::optional<TopWindow> found;
  for (int i = count - 1; i >= 0; --i) {
    if (found) {
      // Once the window is found, the remaining replies are still due; without discarding them XCB
      // would keep them in memory as long as the connection lives.
      xcb_discard_reply(connection_, attributeCookies[i].sequence);
      xcb_discard_reply(connection_, geometryCookies[i].sequence);
      continue;
    }
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, attributeCookies[i], nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, geometryCookies[i], nullptr));
    // A window may vanish after the tree was read, which shows as a missing reply. Unmapped
    // windows and input-only ones are skipped because they show nothing on the screen.
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
      continue;
    }
    // X gives the position of the outer corner of the border but the size without it. With x 100,
    // width 200 and border 2 the outer width is 204, so the window covers 100 to 303.
    int outerWidth = geometry->width + 2 * geometry->border_width;
    int outerHeight = geometry->height + 2 * geometry->border_width;
    if (x < geometry->x || y < geometry->y || x >= geometry->x + outerWidth ||
        y >= geometry->y + outerHeight) {
      continue;
    }
    // Asked only for windows under the point, since it waits for its answers. A window that names
    // no process within the search depth is passed over, and the search goes on below it.
    if (auto pid = pidOf(children[i], 0)) {
      found = TopWindow{*pid, CGRectMake(geometry->x, geometry->y, outerWidth, outerHeight)};
    }
  }
  return found;
}

// Needs an open connection. On failure it gives XCB_ATOM_NONE, for which stringProperty returns an
// empty string without asking the server.
unsigned WindowStack::atom(const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : static_cast<unsigned>(XCB_ATOM_NONE);
}

// A text property of any string type, up to the first NUL (WM_CLASS holds two, NUL-separated:
// the caller splits it).
std::string WindowStack::stringProperty(unsigned window, unsigned property) {
  if (property == XCB_ATOM_NONE) return {};
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
      nullptr));
  if (!reply || reply->format != 8) return {};
  const char* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  // Built with an explicit length, so NULs within the value are kept; windowClassesOf needs them
  // to split WM_CLASS. The request asks for 1024 units of four bytes, so at most 4096 bytes come
  // back.
  return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::vector<WindowClass> WindowStack::windowClassesOf(pid_t pid) {
  std::vector<WindowClass> found;
  if (pid <= 0 || !connect()) return found;
  const unsigned gtkId = atom("_GTK_APPLICATION_ID");
  const unsigned kdeFile = atom("_KDE_NET_WM_DESKTOP_FILE");
  // Level by level, each level's questions sent at once: the root's children, then the children
  // of those that name no process (a window manager's frames), and so on.
  std::vector<xcb_window_t> level{root_};
  // Depth 0 looks at the root's children, so the same three levels are covered as in pidOf. The
  // loop ends early when no window is left without a process.
  for (int depth = 0; depth <= kClientSearchDepth && !level.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> trees;
    for (xcb_window_t window : level) trees.push_back(xcb_query_tree(connection_, window));
    std::vector<xcb_window_t> windows;
    for (auto cookie : trees) {
      Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, cookie, nullptr));
      if (!tree) continue;
      xcb_window_t* children = xcb_query_tree_children(tree.get());
      windows.insert(windows.end(), children,
                     children + xcb_query_tree_children_length(tree.get()));
    }
    std::vector<xcb_get_property_cookie_t> pids;
    for (xcb_window_t window : windows) {
      pids.push_back(xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1));
    }
    // The old level has been used up by now; from here on `level` gathers the windows to open in
    // the next round.
    level.clear();
    for (std::size_t i = 0; i < windows.size(); ++i) {
      Reply<xcb_get_property_reply_t> property(
          xcb_get_property_reply(connection_, pids[i], nullptr));
      if (!property || property->format != 32 ||
          xcb_get_property_value_length(property.get()) < 4) {
        // Only windows without a process number are searched further. One that names a process, be
        // it this one or another, settles the matter for everything inside it.
        level.push_back(windows[i]);
        continue;
      }
      std::uint32_t owner = 0;
      std::memcpy(&owner, xcb_get_property_value(property.get()), sizeof owner);
      if (static_cast<pid_t>(owner) != pid) continue;
      WindowClass window;
      std::string classes = stringProperty(windows[i], XCB_ATOM_WM_CLASS);
      std::size_t nul = classes.find('\0');
      window.instance = classes.substr(0, nul);
      // WM_CLASS holds the instance and then the class: for "app", NUL, "App", NUL, `nul` is 3,
      // the instance is "app" and the rest up to the next NUL is "App". Without a NUL the whole
      // value is the instance and the class stays empty.
      if (nul != std::string::npos) {
        std::string rest = classes.substr(nul + 1);
        window.className = rest.substr(0, rest.find('\0'));
      }
      window.applicationId = stringProperty(windows[i], gtkId);
      // The GTK identifier is preferred; the KDE desktop file name is asked for only when the
      // window has none, which saves a round trip.
      if (window.applicationId.empty()) window.applicationId = stringProperty(windows[i], kdeFile);
      window.applicationId = window.applicationId.substr(0, window.applicationId.find('\0'));
      found.push_back(std::move(window));
    }
  }
  return found;
}

}  // namespace atspi_x11
