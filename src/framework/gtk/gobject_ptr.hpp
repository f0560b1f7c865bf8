/*
 * Each handle adopts the one reference or allocation it is given without adding another, and gives
 * it back with the matching GLib call; a null handle calls nothing, so a failed constructor's
 * result can be stored and tested.
 */
#pragma once
// Owning handles for the GLib objects the backend keeps beyond one function.

#include <glib-object.h>

#include <memory>

namespace framework::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};

using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GMainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;

}  // namespace framework::gtk
