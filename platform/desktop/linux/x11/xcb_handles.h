// SPDX-License-Identifier: GPL-3.0-or-later
// Owning handles for xcb connections and replies, so that no reply or connection is freed by
// hand and a failed request is simply an empty handle.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace x11 {

struct XcbConnectionClose {
  void operator()(xcb_connection_t* c) const noexcept { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbConnectionClose>;

struct XcbFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
// A reply, event or error that xcb allocated with malloc.
template <class T>
using XcbPtr = std::unique_ptr<T, XcbFree>;

// Waits for a reply; empty when the request failed (its error is dropped: the callers treat a
// window that went away, say, as an absent answer).
template <class Reply, class Cookie, class Fn>
XcbPtr<Reply> reply(xcb_connection_t* c, Cookie cookie, Fn fn) {
  xcb_generic_error_t* error = nullptr;
  XcbPtr<Reply> r(fn(c, cookie, &error));
  std::free(error);
  return r;
}

// Connects to the named display, or to $DISPLAY when the name is empty. On failure the
// connection is empty and *error says why.
XcbConnection connectToDisplay(const std::string& name, int* screenNumber, std::string* error);

// The root screen of a connection's chosen screen number, or null.
xcb_screen_t* screenOfNumber(xcb_connection_t* c, int number);

}  // namespace x11
