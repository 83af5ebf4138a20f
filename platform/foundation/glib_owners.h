// SPDX-License-Identifier: GPL-3.0-or-later
// Owners for what GLib hands out: object references, memory to be freed with g_free, string
// vectors, errors, key files, and values kept on an object for its life. Each releases what it
// holds the one way GLib asks for, so that nothing is released by hand.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace glib {

// A reference on a GObject.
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

struct GFreeDeleter {
  void operator()(void* p) const noexcept { g_free(p); }
};
// Memory that GLib hands over to be freed with g_free: strings, rectangles, ranges.
template <class T>
using GFreePtr = std::unique_ptr<T, GFreeDeleter>;
using GCharPtr = GFreePtr<char>;

struct GStrvDeleter {
  void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
// A null-terminated vector of strings, each freed with it.
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// A value kept on an object for as long as the object lives, and deleted with it.
template <class T>
T* attach(gpointer object, GQuark quark, T value) {
  auto* kept = new T(std::move(value));
  g_object_set_qdata_full(G_OBJECT(object), quark, kept,
                          [](gpointer p) { delete static_cast<T*>(p); });
  return kept;
}
template <class T>
T* attached(gpointer object, GQuark quark) {
  return static_cast<T*>(g_object_get_qdata(G_OBJECT(object), quark));
}
inline void detach(gpointer object, GQuark quark) {
  g_object_set_qdata(G_OBJECT(object), quark, nullptr);
}

}  // namespace glib
