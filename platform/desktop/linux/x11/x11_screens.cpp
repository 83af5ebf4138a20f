// SPDX-License-Identifier: GPL-3.0-or-later
// Reading RandR monitors and flipping them into the screen list.
#include "desktop/linux/x11/x11_screens.h"

#include <xcb/randr.h>

#include <algorithm>

namespace x11 {

std::vector<CGRect> screenFramesFromMonitors(std::vector<Monitor> monitors) {
  auto flagged =
      std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  auto first = flagged != monitors.end() ? flagged : monitors.begin();
  // The first screen's top edge is where the top-left-origin coordinates start, and the
  // accessibility service gives and takes X's own: a flagged primary below the top row (under
  // another monitor, or beside a taller one aligned at the bottom) would put every point and
  // frame that many rows off. A monitor at the top row stands first then.
  if (first != monitors.end() && first->y != 0) {
    auto top =
        std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.y == 0; });
    if (top != monitors.end()) first = top;
  }
  if (first != monitors.end()) std::rotate(monitors.begin(), first, first + 1);
  std::vector<CGRect> frames;
  if (monitors.empty()) return frames;
  const double top = monitors.front().height;
  frames.reserve(monitors.size());
  for (const Monitor& m : monitors) {
    frames.push_back(CGRectMake(m.x, top - (m.y + m.height), m.width, m.height));
  }
  return frames;
}

std::shared_ptr<ScreenList> ScreenList::open(std::shared_ptr<Connection> connection) {
  std::shared_ptr<ScreenList> list(new ScreenList());
  xcb_connection_t* c = connection->get();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (ext && ext->present) {
    auto version = reply<xcb_randr_query_version_reply_t>(c, xcb_randr_query_version(c, 1, 5),
                                                          xcb_randr_query_version_reply);
    list->haveMonitors_ = version && (version->major_version > 1 ||
                                      (version->major_version == 1 && version->minor_version >= 5));
  }
  list->connection_ = std::move(connection);
  return list;
}

std::shared_ptr<ScreenList> ScreenList::open(const std::string& display, std::string* error) {
  std::shared_ptr<Connection> connection = Connection::open(display, error);
  return connection ? open(std::move(connection)) : nullptr;
}

std::vector<CGRect> ScreenList::frames() {
  if (connection_->lost()) return {};
  xcb_connection_t* c = connection_->get();
  const xcb_window_t root = connection_->root();
  std::vector<Monitor> monitors;
  if (haveMonitors_) {
    auto r = reply<xcb_randr_get_monitors_reply_t>(c, xcb_randr_get_monitors(c, root, 1),
                                                   xcb_randr_get_monitors_reply);
    if (r) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        monitors.push_back({m->x, m->y, m->width, m->height, m->primary != 0});
      }
    }
  }
  if (monitors.empty()) {
    // Without monitors the root window is the one screen, at its present size.
    auto geometry =
        reply<xcb_get_geometry_reply_t>(c, xcb_get_geometry(c, root), xcb_get_geometry_reply);
    if (!geometry) return {};
    monitors.push_back({0, 0, geometry->width, geometry->height, true});
  }
  return screenFramesFromMonitors(std::move(monitors));
}

}  // namespace x11
